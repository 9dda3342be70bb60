// A throw-away desktop association database: an argument recorder registered as the default
// application for audio/mpeg.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/argument_recorder.h"
#include "support/env_scope.h"
#include "support/test_files.h"

namespace kt_test {

// Exec="<player>" --title %c --from %k %i %U --tail %d, with Name "Fake Player" and Icon
// "kt-fake-icon".
struct FakeDesktop {
  TempDir root;
  std::string player = root / "fake player";
  std::string record = root / "record";
  std::string desktopFile = root / "data/applications/kt-fake-player.desktop";
  std::unique_ptr<EnvScope> dataHome, configHome;

  FakeDesktop() {
    std::filesystem::create_directories(root / "data/applications");
    std::filesystem::create_directories(root / "config");
    WriteArgumentRecorder(player, record);
    std::string entry =
        "[Desktop Entry]\nType=Application\nName=Fake Player\nName[de]=Falscher Spieler\nIcon=kt-fake-icon\n"
        "Exec=\"" + player + "\" --title %c --from %k %i %U --tail %d\nMimeType=audio/mpeg;\n";
    WriteFile(desktopFile, Bytes(entry.begin(), entry.end()));
    std::string mimeapps = "[Default Applications]\naudio/mpeg=kt-fake-player.desktop\n";
    WriteFile(root / "config/mimeapps.list", Bytes(mimeapps.begin(), mimeapps.end()));
    dataHome = std::make_unique<EnvScope>("XDG_DATA_HOME", root / "data");
    configHome = std::make_unique<EnvScope>("XDG_CONFIG_HOME", root / "config");
  }
};

// GIO reads the XDG folders once per process, so every test of a program that reaches the
// association database shares this one, made before the first lookup.
inline const FakeDesktop& SharedFakeDesktop() {
  static FakeDesktop desktop;
  return desktop;
}

}  // namespace kt_test
