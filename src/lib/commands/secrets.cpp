// API keys in the desktop's credential store.
#include "modules/secrets/secrets.hpp"
#include "lib/app.hpp"
#include "lib/commands/register.hpp"

namespace tavro {

namespace {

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

}  // namespace

void register_secrets_commands(Dispatcher& d) {
    d.add("secrets_get", Mode::Async, [](App& app, AccountArgs a) -> Result<Json> {
        return secrets::secrets_get(app.secrets, a.service, a.account);
    });
    d.add("secrets_get_all", Mode::Async, [](App& app, AccountsArgs a) -> Result<Json> {
        return secrets::secrets_get_all(app.secrets, a.service, a.accounts);
    });
    d.add("secrets_set", Mode::Async, [](App& app, SetArgs a) -> Result<Json> {
        return secrets::secrets_set(app.secrets, a.service, a.account, a.password.text);
    });
    d.add("secrets_delete", Mode::Async, [](App& app, AccountArgs a) -> Result<Json> {
        return secrets::secrets_delete(app.secrets, a.service, a.account);
    });
}

}  // namespace tavro
