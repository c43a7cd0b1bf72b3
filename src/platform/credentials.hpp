#pragma once
// The desktop's credential store: the Secret Service (GNOME Keyring, KWallet, KeePassXC, ...).
// A secret is named by a service and an account. There is no fallback: when no store answers,
// every call fails with NoAccess, and nothing is kept anywhere else.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavro::platform {

enum class CredentialFault {
    NoEntry,      // nothing stored under the name
    NoAccess,     // no store answers (no session bus, no Secret Service), or the app is exiting
    Failure,      // the store answered with an error
    BadEncoding,  // the stored secret is not UTF-8 text
};

struct CredentialError {
    CredentialFault fault;
    // The store's own description; it never holds the secret.
    std::string detail;
};

class CredentialStore {
  public:
    CredentialStore();
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    std::variant<std::string, CredentialError> read(const std::string& service,
                                                    const std::string& account);
    // Creates the secret or replaces the one stored under the same name.
    std::optional<CredentialError> write(const std::string& service, const std::string& account,
                                         const std::string& label, std::string_view secret);
    // NoEntry when nothing was stored under the name.
    std::optional<CredentialError> remove(const std::string& service, const std::string& account);

    // Ends calls that wait on the store (an unlock prompt, a store that does not answer) and
    // refuses later ones: for exit.
    void cancel_all();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavro::platform
