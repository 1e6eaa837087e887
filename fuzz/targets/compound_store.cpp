// The compound single-file store: a store written from the input's directories and files,
// damaged as the input says (or the input's bytes as the whole file), then checked, opened, and
// every stored file found by walking the directories and read whole. A sound store checks clean
// and gives back every file as written; a damaged one reports defects or raises an error of the
// system's hierarchy, and every walk ends.
// Input: byte 1 the mode (bit 0: the rest is the file), then operations (byte: kind; byte:
// which; for a file a 16-bit length and its bytes, repeated to that length) up to a zero byte,
// then the damages.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/foundation/dwCompoundFileIntf.h"
#include "fuzz/FileTargetSupport.h"
#include "fuzz/TreeTargetSupport.h"

using namespace doz;

namespace {

constexpr int kMaxDepth = 8;

// Reads a whole stored file in pieces, at most Limit bytes.
std::string ReadStoredFile(TdwCompoundFileIntf& Store, int32_t Handle, int64_t Limit) {
  std::string bytes;
  std::vector<char> piece(65536);
  for (int64_t pos = 0; pos < Limit;) {
    const int32_t got = Store.FileRead(Handle, pos, piece.data(), static_cast<int32_t>(piece.size()));
    if (got <= 0) break;
    bytes.append(piece.data(), static_cast<size_t>(got));
    pos += got;
  }
  return bytes;
}

// Every stored file below Dir ("" for the root) with its bytes; the number of entries seen is
// bounded by Budget.
void ReadTree(TdwCompoundFileIntf& Store, const String& Dir, int Depth, int64_t& Budget,
              int64_t Limit, std::map<String, std::string>& Files) {
  TdwFindFileRec rec;
  std::vector<std::pair<String, bool>> entries;
  if (Store.FindFirstFile(Dir + u"\\*", faAnyFile, rec)) {
    do {
      dozfuzz::Require(--Budget >= 0, "a directory walk ends");
      entries.emplace_back(rec.Name, (rec.Attr & faDirectory) != 0);
    } while (Store.FindNextFile(rec));
  }
  Store.FindFileClose(rec);
  for (const auto& [name, isDir] : entries) {
    const String path = Dir.empty() ? name : Dir + u"\\" + name;
    if (isDir) {
      if (Depth < kMaxDepth) ReadTree(Store, path, Depth + 1, Budget, Limit, Files);
      continue;
    }
    const int32_t handle = Store.OpenFile(path, fmOpenRead);
    if (handle < 0) continue;
    Files[path] = ReadStoredFile(Store, handle, Limit);
    Store.CloseFile(handle);
  }
}

}  // namespace

DOZ_FUZZ_TARGET(compound_store) {
  dozfuzz::TFuzzInput in(Data, Size);
  const bool raw = in.Bool();
  const std::string fileName = "s.tdbd";
  const String path = dozfuzz::TScratchFileSystem::PathOf(fileName);
  std::map<String, std::string> model;
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(fileName, in.Rest());
  } else {
    TdwCompoundFileIntf store;
    store.SetFileName(path);
    store.NewFile();
    store.Open();
    std::vector<String> dirs{String()};
    for (uint8_t kind = in.Byte(); kind != 0 && !in.Empty(); kind = in.Byte()) {
      const uint8_t which = in.Byte();
      const String& dir = dirs[which % dirs.size()];
      const String name = (dir.empty() ? String() : dir + u"\\") + u"n" + IntToStr(which);
      switch (kind % 3) {
        case 0:
          if (dirs.size() < 8 && store.CreateDir(name)) dirs.push_back(name);
          break;
        case 1: {
          const size_t length = in.U16() % 40000;
          const std::string_view pattern = in.Bytes(1 + in.Byte() % 32);
          std::string bytes;
          while (bytes.size() < length && !pattern.empty()) bytes.append(pattern);
          bytes.resize(std::min(bytes.size(), length));
          const int32_t handle = store.CreateFile(name);
          if (handle < 0) break;
          if (!bytes.empty())
            dozfuzz::Require(store.FileWrite(handle, 0, bytes.data(),
                                             static_cast<int32_t>(bytes.size())) ==
                                 static_cast<int32_t>(bytes.size()),
                             "a stored file takes its bytes");
          store.CloseFile(handle);
          model[name] = bytes;
          break;
        }
        default:
          if (store.DeleteFile(name)) model.erase(name);
          break;
      }
    }
    store.Close();
    damaged = dozfuzz::DamageScratchFile(in, fileName);
  }
  const bool sound = !raw && damaged == 0;
  const int64_t fileSize = static_cast<int64_t>(dozfuzz::ReadScratchFile(fileName).size());

  {
    TdwCompoundFileIntf checker;
    checker.SetFileName(path);
    int32_t defects = -1;
    const bool checked = dozfuzz::Answers([&] {
      defects = checker.PerformCheck([](const String&, const String&) {});
    });
    if (sound) dozfuzz::Require(checked && defects == 0, "a written store checks clean");
  }
  TdwCompoundFileIntf store;
  store.SetFileName(path);
  if (!dozfuzz::Answers([&] { store.Open(); })) {
    dozfuzz::Require(!sound, "a written store opens");
    return;
  }
  std::map<String, std::string> files;
  int64_t budget = fileSize / 109 + 16;
  const bool walked = dozfuzz::Answers([&] { ReadTree(store, String(), 0, budget, fileSize, files); });
  if (sound) {
    dozfuzz::Require(walked, "a sound store walks without error");
    dozfuzz::Require(files == model, "every stored file reads back as written");
  }
  dozfuzz::Answers([&] { store.Close(); });
}
