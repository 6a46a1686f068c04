/*
 * Owns the screen, keyboard and sound that Install lends to the services, and at Finish writes the
 * screen's dump to standard output. The services get bare pointers, so the console must outlive
 * their use.
 */
#include "platform/host_console.h"

#include <cstdio>

#include "platform/dos_services.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sound.h"

struct HostConsole::Impl {
  Screen screen;
  ScriptedKeyboard keyboard;
  SilentSound sound;
  bool finished = false;
};

HostConsole::HostConsole() : impl_(new Impl) {}
HostConsole::~HostConsole() = default;

void HostConsole::Install(DosServices* services) {
  services->screen = &impl_->screen;
  services->keyboard = &impl_->keyboard;
  services->sound = &impl_->sound;
}

void HostConsole::Finish() {
  // Later calls print nothing.
  if (impl_->finished) return;
  impl_->finished = true;
  std::string dump = impl_->screen.Dump();
  fwrite(dump.data(), 1, dump.size(), stdout);
  fflush(stdout);
}
