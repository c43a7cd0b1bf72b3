#pragma once
// The three speech models: their files in the app's data folder, their state, delete and
// download.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/net/policy.hpp"
#include "modules/stt/state.hpp"

namespace tavro::stt {

inline constexpr const char* kDownloadProgressEvent = "tavro:stt-download-progress";

struct ModelArgs {
    std::string model;
    void fields(auto& f) { f("model", model); }
};

// "ggml-<name>.bin", or "unknown stt model: <name>".
Result<std::string> stt_model_file_name(const std::string& model);
// <data folder>/models/stt, or "app data dir: <detail>".
Result<std::filesystem::path> stt_models_dir();
// The name is checked first, then the folder resolved.
Result<std::filesystem::path> stt_model_path(const std::string& model);

Result<Json> stt_model_state(SttState& state, const ModelArgs& args);
Result<Json> stt_model_states(SttState& state);
Result<Json> stt_delete_model(SttState& state, const ModelArgs& args);
// Which redirects a download follows: to any host (model hosts hand files to their storage),
// never from https to http; every new host's addresses then pass the usual address rules.
net::RedirectAction download_redirect_policy(bool allow_private, const net::Url& target,
                                             const std::vector<net::Url>& visited);

// Blocks until the file is in place or the download failed; `emit` broadcasts one progress
// event. Ends early (an error, the partial file left) once `stopping` answers true.
Result<Json> stt_download_model(SttState& state, const ModelArgs& args,
                                const std::function<void(const Json&)>& emit,
                                const std::function<bool()>& stopping);

}  // namespace tavro::stt
