#pragma once
// Test tooling of the real-window runs, apart from the product's windows: start-up makes it only
// when TAVRO_SMOKE_DIR names its folder and hands it to the window shell, which attaches it
// before its first window. Then the main window loads tavro://localhost$TAVRO_SMOKE_PAGE
// (/__smoke/main.html by default), the folder's files are served under /__smoke/, pages' console
// messages go to standard output, and the app's page can report to standard output, take
// screenshots into $TAVRO_SMOKE_ARTIFACTS, read the window list, send real input and ask for the
// main window to be closed. Every call the shell answers is reported as a "SMOKE" line. With
// TAVRO_SMOKE_TEST_ASSETS naming the front-end build's folder of test-run scripts, the pages'
// automation doors are served from it under /assets/test/ (the executable carries none).
// (Start-up adds the command "smoke_channel" for such runs.)
#include <filesystem>
#include <memory>
#include <string>

namespace tavro::shell {

class WindowShell;

class SmokeTools : public std::enable_shared_from_this<SmokeTools> {
  public:
    // The tools of this run; nothing unless TAVRO_SMOKE_DIR is set.
    static std::shared_ptr<SmokeTools> from_env();

    SmokeTools(std::filesystem::path dir, std::filesystem::path artifacts, std::string page);

    // Serves the shell's /__smoke/ requests and watches its calls; main thread, before the
    // shell's first window.
    void attach(WindowShell& shell);

    const std::filesystem::path& dir() const { return dir_; }
    const std::filesystem::path& artifacts() const { return artifacts_; }

  private:
    std::filesystem::path dir_, artifacts_;
    std::string page_;                   // the main window's page
    std::filesystem::path test_assets_;  // the test runs' scripts, or empty
};

}  // namespace tavro::shell
