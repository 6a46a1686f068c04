#include "platform/real_disk.h"

struct RealDisk::Impl {
  std::map<char, std::string> drives;
  std::string host_cwd;
};

RealDisk::RealDisk(std::map<char, std::string> drives, std::string host_cwd)
    : impl_(new Impl{std::move(drives), std::move(host_cwd)}) {}
RealDisk::~RealDisk() = default;

std::map<char, std::string> RealDisk::DrivesFromEnvironment() { return {{'C', "/"}}; }
bool RealDisk::CurrentDirectoryOnDrive(std::string*) { return true; }
std::string RealDisk::HostPath(const std::string&) { return ""; }
void RealDisk::ForgetDirectories() {}
std::string RealDisk::CurrentDirectory() { return "C:\\"; }
int RealDisk::FindEntries(const std::string&, uint8_t, std::vector<SearchRec>* entries) {
  entries->clear();
  return kIoNoMoreFiles;
}
std::unique_ptr<InputFile> RealDisk::OpenRead(const std::string&, int* result) {
  *result = kIoFileNotFound;
  return nullptr;
}
std::unique_ptr<OutputFile> RealDisk::Create(const std::string&, int* result) {
  *result = kIoPathNotFound;
  return nullptr;
}
std::unique_ptr<OutputFile> RealDisk::OpenAppend(const std::string&, int* result) {
  *result = kIoFileNotFound;
  return nullptr;
}
int RealDisk::Rename(const std::string&, const std::string&) { return kIoFileNotFound; }
int RealDisk::Replace(const std::string&, const std::string&) { return kIoFileNotFound; }
int RealDisk::Erase(const std::string&) { return kIoFileNotFound; }
int RealDisk::GetAttributes(const std::string&) { return -1; }
bool RealDisk::HostDirectoryToDos(const std::string&, std::string*) { return false; }
