#include "engine/output/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace varrow {
namespace {

// Plain atomics only: the handler may read them at any moment, on any thread.
std::atomic<const char*> gNames[TemporaryName::kCapacity];
std::atomic<int> gHandling{0};
std::atomic<int> gHeldBack{0};
std::atomic<int> gPending{0};

void removeAllAndExit(int signal) {
  gHandling.store(1);
  for (std::atomic<const char*>& name : gNames) {
    if (const char* path = name.load()) ::unlink(path);
  }
  ::_exit(128 + signal);
}

extern "C" void onSignal(int signal) {
  gPending.store(signal);
  if (gHeldBack.load() == 0) removeAllAndExit(signal);
}

}  // namespace

void removeTemporaryFilesOnSignals() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal the caller ignores (nohup, a background job's SIGINT) stays ignored.
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

TemporaryName::TemporaryName(std::string path) : path_(std::move(path)) {
  for (int i = 0; i < kCapacity; ++i) {
    const char* expected = nullptr;
    if (gNames[i].compare_exchange_strong(expected, path_.c_str())) {
      slot_ = i;
      return;
    }
  }
}

TemporaryName::~TemporaryName() {
  if (slot_ < 0) return;
  gNames[slot_].store(nullptr);
  // A handler that started before the name was dropped may still be reading it; it ends the
  // process, so wait for that rather than free the name under it.
  while (gHandling.load() != 0) ::pause();
}

SignalsHeldBack::SignalsHeldBack() { gHeldBack.fetch_add(1); }

SignalsHeldBack::~SignalsHeldBack() {
  if (gHeldBack.fetch_sub(1) != 1) return;
  if (const int signal = gPending.load(); signal != 0) removeAllAndExit(signal);
}

std::string temporaryNameBeside(const std::string& target, const std::string& tag) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, std::max<std::size_t>(slash, 1));
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  const std::size_t room = static_cast<std::size_t>(limit) > tag.size() + 1 ? limit - tag.size() - 1 : 0;
  const std::size_t kept = std::min(target.size() - nameStart, room);
  return target.substr(0, nameStart + kept) + "." + tag;
}

}  // namespace varrow
