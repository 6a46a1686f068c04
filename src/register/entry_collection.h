#ifndef QUILLDEX_REGISTER_ENTRY_COLLECTION_H_
#define QUILLDEX_REGISTER_ENTRY_COLLECTION_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

struct RunContext;

/// A file's DOS name in thirteen bytes: held in place up to twelve characters, as every DOS
/// name is, and on the heap otherwise, so that a directory of a million files costs no name
/// allocations.
class EntryName {
 public:
  EntryName() = default;
  explicit EntryName(std::string_view text) { Assign(text); }
  EntryName(const EntryName& other) { Assign(other.view()); }
  EntryName(EntryName&& other) noexcept { Take(other); }
  EntryName& operator=(const EntryName& other) {
    if (this != &other) {
      Free();
      Assign(other.view());
    }
    return *this;
  }
  EntryName& operator=(EntryName&& other) noexcept {
    if (this != &other) {
      Free();
      Take(other);
    }
    return *this;
  }
  ~EntryName() { Free(); }

  std::string_view view() const {
    if (size_ != kOnHeap) return std::string_view(bytes_, size_);
    const char* data = nullptr;
    uint32_t size = 0;
    std::memcpy(&data, bytes_, sizeof data);
    std::memcpy(&size, bytes_ + sizeof data, sizeof size);
    return std::string_view(data, size);
  }
  std::string str() const { return std::string(view()); }

 private:
  static constexpr uint8_t kInPlace = 12;
  static constexpr uint8_t kOnHeap = 255;  // bytes_ holds a pointer and a length

  void Assign(std::string_view text) {
    if (text.size() <= kInPlace) {
      std::memcpy(bytes_, text.data(), text.size());
      size_ = static_cast<uint8_t>(text.size());
      return;
    }
    char* data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    const uint32_t size = static_cast<uint32_t>(text.size());
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + sizeof data, &size, sizeof size);
    size_ = kOnHeap;
  }
  void Take(EntryName& other) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    size_ = other.size_;
    other.size_ = 0;
  }
  void Free() {
    if (size_ == kOnHeap) delete[] view().data();
    size_ = 0;
  }

  char bytes_[kInPlace] = {};
  uint8_t size_ = 0;
};

static_assert(sizeof(EntryName) == 13);

/// One collected file of a directory, in 26 bytes (a directory holds a million of them): its
/// fields are packed on two-byte bounds, which costs nothing to read. Take them by value: a
/// reference to one may be misaligned.
#pragma pack(push, 2)
struct DirectoryEntry {
  EntryName name;        // DOS name, 8.3, upper case
  uint8_t attributes = 0;
  uint32_t date_time = 0;  // packed DOS date/time of last write
  int64_t size = 0;
};
#pragma pack(pop)

static_assert(sizeof(DirectoryEntry) == 26);

/// The directory's ordinary files in ascending name order (character codes), without the
/// register file, the run's own outputs and (with /X) binary kinds. Counts each one Found.
std::vector<DirectoryEntry> CollectEntries(RunContext& run, const std::string& directory);

/// True when the text after the name's last dot is one of the 14 binary kinds (exactly).
bool IsBinaryFile(const std::string& name);

#endif  // QUILLDEX_REGISTER_ENTRY_COLLECTION_H_
