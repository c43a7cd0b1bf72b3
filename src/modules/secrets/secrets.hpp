#pragma once
// API keys in the desktop's credential store: read, read many, store, delete. Only the
// application's own services can be reached; nothing is cached and nothing is logged.
#include <string>
#include <vector>

#include "base/args.hpp"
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

struct AccountArgs {
    std::string service, account;
    void fields(auto& f) { f("service", service), f("account", account); }
};

struct AccountsArgs {
    std::string service;
    std::vector<std::string> accounts;
    void fields(auto& f) { f("service", service), f("accounts", accounts); }
};

struct SetArgs {
    std::string service, account;
    ContentText password;  // stored as bytes
    void fields(auto& f) { f("service", service), f("account", account), f("password", password); }
};

Result<Json> secrets_get(SecretsState& state, const AccountArgs& a);
// The most accounts one secrets_get_all reads: each is a round trip to the store, and the page
// asks for a handful.
inline constexpr size_t kMaxAccounts = 1000;

// One answer per account, in order: null for one that is absent or cannot be read. More than
// kMaxAccounts accounts are refused before the store is asked.
Result<Json> secrets_get_all(SecretsState& state, const AccountsArgs& a);
Result<Json> secrets_set(SecretsState& state, const SetArgs& a);
Result<Json> secrets_delete(SecretsState& state, const AccountArgs& a);

}  // namespace tavro::secrets
