#pragma once
// API keys in the desktop's credential store: read, read many, store, delete. Only the
// application's own services can be reached; nothing is cached and nothing is logged.
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/credentials.hpp"

namespace tavro::secrets {

// The services this application keeps secrets under.
inline constexpr const char* kServices[] = {"tavro-ai"};

// The managed state of the secrets commands: the store handle, nothing else (secrets live
// only in the store).
class SecretsState {
  public:
    platform::CredentialStore& store() { return store_; }
    // Exit: calls waiting on the store end.
    void shutdown() { store_.cancel_all(); }

  private:
    platform::CredentialStore store_;
};

// Refuses every service but the application's own.
Status check_service(const std::string& service);

// One secret's name after the checks that come before any store call.
struct CredentialEntry {
    std::string service;
    std::string account;
    std::string target;  // account "." service: the name the store shows
};

Result<CredentialEntry> credential_entry(const std::string& service, const std::string& account);
// The limit on a password, counted in UTF-16 code units as the store's limit is stated.
Status check_password(const std::string& password);
std::string error_text(const platform::CredentialError& e);

Result<Json> secrets_get(SecretsState& state, const std::string& service,
                         const std::string& account);
Result<Json> secrets_get_all(SecretsState& state, const std::string& service,
                             const std::vector<std::string>& accounts);
Result<Json> secrets_set(SecretsState& state, const std::string& service,
                         const std::string& account, const std::string& password);
Result<Json> secrets_delete(SecretsState& state, const std::string& service,
                            const std::string& account);

}  // namespace tavro::secrets
