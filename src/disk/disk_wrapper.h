/*
 * Stands between a caller and a borrowed disk, handing calls on unchanged, so that a derived class
 * overrides just what it alters. Calls that the interfaces answer with a default are forwarded
 * too, which lets the wrapped disk's own answers through. The wrapped disk does not know of the
 * wrapper: a call it makes on itself does not reach an override in the derived class. Speed hints
 * are offered by the wrapper itself, which looks up the wrapped disk's hints anew at each call.
 */
#ifndef QUILLDEX_DISK_DISK_WRAPPER_H_
#define QUILLDEX_DISK_DISK_WRAPPER_H_

#include <memory>
#include <string>
#include <vector>

#include "disk/disk_interface.h"

/// A disk that passes every operation, and every speed hint, on to the disk it wraps: the
/// base of a disk that changes only some of them (a trial, a test's faults), overriding
/// those alone. It offers speed hints exactly when the wrapped disk does.
class DiskWrapper : public DiskInterface, public DiskSpeedHints {
 public:
  /// `target` outlives the wrapper.
  explicit DiskWrapper(DiskInterface* target) : target_(target) {}

  DiskInterface* target() const { return target_; }

  std::string CurrentDirectory() override { return target_->CurrentDirectory(); }
  int FindEntries(const std::string& mask, uint8_t attr_set,
                  std::vector<SearchRec>* entries) override {
    return target_->FindEntries(mask, attr_set, entries);
  }
  int FindSubDirectories(const std::string& directory, std::vector<std::string>* names) override {
    // An override of FindEntries alone does not change this answer, as the wrapped disk makes its
    // own search. A derived class that hides or adds entries has to override this, VisitHostNames,
    // VisitEntries and HasEntry as well.
    return target_->FindSubDirectories(directory, names);
  }
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override {
    return target_->OpenRead(path, result);
  }
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override {
    return target_->Create(path, result);
  }
  std::unique_ptr<OutputFile> OpenAppend(const std::string& path, int* result) override {
    return target_->OpenAppend(path, result);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return target_->Rename(from, to);
  }
  int Replace(const std::string& from, const std::string& to) override {
    return target_->Replace(from, to);
  }
  int ReplaceOriginal(const std::string& from, const std::string& to,
                      const FileIdentity* was) override {
    // The inherited default would check the identity and then call this object's Replace;
    // forwarded, the whole step is the wrapped disk's, so an override of Replace is not reached
    // from here.
    return target_->ReplaceOriginal(from, to, was);
  }
  int Erase(const std::string& path) override { return target_->Erase(path); }
  int GetAttributes(const std::string& path) override { return target_->GetAttributes(path); }
  bool HostDirectoryToDos(const std::string& host_path, std::string* dos_path) override {
    return target_->HostDirectoryToDos(host_path, dos_path);
  }
  bool GetFileIdentity(const std::string& path, FileIdentity* identity) override {
    return target_->GetFileIdentity(path, identity);
  }
  bool OwnedByRun(const InputFile& file) override { return target_->OwnedByRun(file); }
  bool OwnedByRunOrDirectoryOwner(const InputFile& file, const std::string& directory) override {
    return target_->OwnedByRunOrDirectoryOwner(file, directory);
  }
  std::string HostEntryNameOf(const std::string& dos_path) override {
    return target_->HostEntryNameOf(dos_path);
  }
  int VisitHostNames(
      const std::string& directory,
      const std::function<void(std::string_view dos, std::string_view host, bool may_be_directory)>& each) override {
    return target_->VisitHostNames(directory, each);
  }
  void RunIsAtWork() override { target_->RunIsAtWork(); }
  IoError LastError() override { return target_->LastError(); }
  std::string HostPathOf(const std::string& dos_path) override {
    return target_->HostPathOf(dos_path);
  }
  void ReadDirectoryAfresh(const std::string& directory) override {
    target_->ReadDirectoryAfresh(directory);
  }
  bool GetDirectoryIdentity(const std::string& directory, DirectoryIdentity* identity) override {
    return target_->GetDirectoryIdentity(directory, identity);
  }
  DiskSpeedHints* speed_hints() override {
    // Gives the wrapper, not the wrapped disk's hints, so that hint calls still pass through a
    // derived class's overrides. With null, VisitEntriesOf and HasEntryOf use this object's
    // FindEntries instead.
    return target_->speed_hints() != nullptr ? this : nullptr;
  }
  // Holds for a derived class only while it adds no unguarded changing state; otherwise it must
  // answer for itself.
  bool SafeForThreads() const override { return target_->SafeForThreads(); }

  // The speed hints, each the wrapped disk's (its plain way where it has none).
  int VisitEntries(const std::string& mask, uint8_t attr_set, EntryVisitor& visitor) override {
    // The helper is given the wrapped disk, so a missing hint falls back to that disk's
    // FindEntries, not to this object's.
    return VisitEntriesOf(*target_, mask, attr_set, visitor);
  }
  bool HasEntry(const std::string& mask, uint8_t attr_set) override {
    return HasEntryOf(*target_, mask, attr_set);
  }
  void DoneWithDirectory(const std::string& directory) override {
    // Without hints below, the call is dropped, which changes no result.
    if (DiskSpeedHints* hints = target_->speed_hints()) hints->DoneWithDirectory(directory);
  }
  void UseWorkers(WorkerPool* workers) override {
    if (DiskSpeedHints* hints = target_->speed_hints()) hints->UseWorkers(workers);
  }
  void ListAhead(const std::string& directory) override {
    if (DiskSpeedHints* hints = target_->speed_hints()) hints->ListAhead(directory);
  }
  std::unique_ptr<ConcurrentReads> ReadConcurrently(
      const std::string& directory, const std::vector<std::string>& names) override {
    DiskSpeedHints* hints = target_->speed_hints();
    // Null sends the caller to OpenRead for each file.
    return hints ? hints->ReadConcurrently(directory, names) : nullptr;
  }
  void KeepListedIdentities(bool keep) override {
    if (DiskSpeedHints* hints = target_->speed_hints()) hints->KeepListedIdentities(keep);
  }
  bool IdentitiesOf(const std::string& directory, const std::vector<std::string>& names,
                    std::vector<FileIdentity>* identities, std::vector<uint8_t>* found) override {
    DiskSpeedHints* hints = target_->speed_hints();
    // False without hints, both lists untouched; the caller then asks GetFileIdentity for each
    // name.
    return hints && hints->IdentitiesOf(directory, names, identities, found);
  }

 private:
  DiskInterface* target_;
};

#endif  // QUILLDEX_DISK_DISK_WRAPPER_H_
