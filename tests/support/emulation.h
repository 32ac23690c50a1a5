#pragma once
// scripts/check-arm64 runs an arm64 build's tests on another machine under
// qemu-user and says so in QUILLORY_TEST_EMULATOR. The few cases that see
// through the emulator skip there, naming what qemu-user does differently;
// on arm64 hardware they run.
#include <cstdlib>
#include <string_view>

inline bool underQemuUser() {
  const char* emulator = std::getenv("QUILLORY_TEST_EMULATOR");
  return emulator != nullptr && std::string_view(emulator) == "qemu-user";
}
