#include "archive/archive_description.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string_view>

namespace {

/// The size of the blocks handed to libarchive.
constexpr size_t kBlockSize = 64 * 1024;

/// What libarchive reads from: the open file and one block buffer.
struct Source {
  InputFile* file;
  char block[kBlockSize];
};

la_ssize_t ReadBlock(archive* reader, void* client, const void** block) {
  Source* source = static_cast<Source*>(client);
  size_t count = source->file->ReadBytes(source->block, kBlockSize);
  if (count == 0 && source->file->Error() != 0) {
    archive_set_error(reader, EIO, "read fault");
    return -1;
  }
  *block = source->block;
  return static_cast<la_ssize_t>(count);
}

la_int64_t SeekBlock(archive* /*reader*/, void* client, la_int64_t offset, int whence) {
  int64_t now = static_cast<Source*>(client)->file->Seek(offset, whence);
  return now < 0 ? ARCHIVE_FATAL : now;
}

/// Closes and frees a reader when it goes.
struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

/// Sets up the archive kinds and compressions that are read. Only the filters whose
/// library is linked in are asked for: libarchive would otherwise fall back on starting an
/// outside program. No format that reads beyond the archive's own bytes (mtree names files
/// on the host) and no raw format, so a file of another kind is no archive at all.
bool SupportKinds(archive* reader) {
  bool ok = archive_read_support_filter_compress(reader) == ARCHIVE_OK;
  if (archive_zlib_version()) ok = ok && archive_read_support_filter_gzip(reader) == ARCHIVE_OK;
  if (archive_bzlib_version()) ok = ok && archive_read_support_filter_bzip2(reader) == ARCHIVE_OK;
  if (archive_liblzma_version()) {
    ok = ok && archive_read_support_filter_xz(reader) == ARCHIVE_OK &&
         archive_read_support_filter_lzma(reader) == ARCHIVE_OK &&
         archive_read_support_filter_lzip(reader) == ARCHIVE_OK;
  }
  if (archive_libzstd_version()) {
    ok = ok && archive_read_support_filter_zstd(reader) == ARCHIVE_OK;
  }
  // ZIP is read through its central directory, as an unzip program reads it: a ZIP cut short
  // (an upload broken off) has none and gives nothing, a ZIP behind a program stub is found
  // from its end, and the directory tells a link or a directory from a file. That index is
  // held whole in memory: the helper's memory bound is what bounds it.
  return ok && archive_read_support_format_zip_seekable(reader) == ARCHIVE_OK &&
         archive_read_support_format_lha(reader) == ARCHIVE_OK &&
         archive_read_support_format_rar(reader) == ARCHIVE_OK &&
         archive_read_support_format_rar5(reader) == ARCHIVE_OK &&
         archive_read_support_format_7zip(reader) == ARCHIVE_OK &&
         archive_read_support_format_cab(reader) == ARCHIVE_OK &&
         archive_read_support_format_tar(reader) == ARCHIVE_OK;
}

enum class Kind { kOther, kDiz, kSdi };

/// True when `name` is `wanted` (upper case ASCII) in any case of letters.
bool SameName(std::string_view name, std::string_view wanted) {
  if (name.size() != wanted.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != wanted[i]) return false;
  }
  return true;
}

/// Whether the entry is a description file at the top level (see the header).
Kind KindOf(archive_entry* entry) {
  if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) ||
      archive_entry_symlink(entry)) {
    return Kind::kOther;
  }
  // The pathname as stored (no conversion in the "C" locale, ASCII either way); null when
  // libarchive has none it can give.
  const char* path = archive_entry_pathname(entry);
  if (!path) return Kind::kOther;
  std::string_view name(path);
  if (name.substr(0, 2) == "./") name.remove_prefix(2);
  if (SameName(name, "FILE_ID.DIZ")) return Kind::kDiz;
  if (SameName(name, "DESC.SDI")) return Kind::kSdi;
  return Kind::kOther;
}

/// The entry's data when it reads back whole and without error within the bound.
bool ReadWhole(archive* reader, archive_entry* entry, std::string* data) {
  data->clear();
  if (archive_entry_is_encrypted(entry)) return false;
  if (archive_entry_size_is_set(entry) &&
      archive_entry_size(entry) > static_cast<la_int64_t>(kArchiveDescriptionMaxBytes)) {
    return false;
  }
  // One byte more than the bound tells a file that is too big.
  data->resize(kArchiveDescriptionMaxBytes + 1);
  size_t have = 0;
  for (;;) {
    la_ssize_t count = archive_read_data(reader, data->data() + have, data->size() - have);
    if (count < 0) return false;
    if (count == 0) break;
    have += static_cast<size_t>(count);
    if (have > kArchiveDescriptionMaxBytes) return false;
  }
  data->resize(have);
  return true;
}

/// A letter or digit: ASCII, or one of the national letters of the code page (128 to 154,
/// 155 and 157 as the console's code page has them, 160 to 165, and 225).
bool IsLetterOrDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 128 && c <= 155) || c == 157 || (c >= 160 && c <= 165) || c == 225;
}

/// The first line of `text` that holds a letter or digit; empty when none does.
std::string FirstWordyLine(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    for (size_t i = start; i < end; ++i) {
      if (IsLetterOrDigit(static_cast<unsigned char>(text[i]))) {
        return text.substr(start, end - start);
      }
    }
    start = end;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return "";
}

}  // namespace

std::string ReadArchiveDescription(InputFile& file) {
  Reader reader(archive_read_new());
  if (!reader || !SupportKinds(reader.get())) return "";
  auto source = std::make_unique<Source>();
  source->file = &file;
  // 7-Zip keeps its index at the end and needs to seek; a file that cannot gives no 7-Zip.
  if (archive_read_set_read_callback(reader.get(), ReadBlock) != ARCHIVE_OK ||
      archive_read_set_seek_callback(reader.get(), SeekBlock) != ARCHIVE_OK ||
      archive_read_set_callback_data(reader.get(), source.get()) != ARCHIVE_OK ||
      archive_read_open1(reader.get()) != ARCHIVE_OK) {
    return "";
  }

  std::string sdi_line;
  bool diz_read = false;
  bool sdi_read = false;
  std::string data;
  for (int entries = 0; entries < kArchiveDescriptionMaxEntries; ++entries) {
    archive_entry* entry = nullptr;
    int result = archive_read_next_header(reader.get(), &entry);
    if (result == ARCHIVE_FAILED) continue;  // this entry is unusable; the next may be
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) break;
    Kind kind = KindOf(entry);
    if (kind == Kind::kDiz && !diz_read) {
      diz_read = true;
      if (ReadWhole(reader.get(), entry, &data)) {
        std::string line = FirstWordyLine(data);
        if (!line.empty()) return line;
      }
      if (sdi_read) break;
    } else if (kind == Kind::kSdi && !sdi_read) {
      sdi_read = true;
      if (ReadWhole(reader.get(), entry, &data)) sdi_line = FirstWordyLine(data);
      if (diz_read) break;
    }
  }
  return sdi_line;
}
