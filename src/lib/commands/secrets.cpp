// API keys in the desktop's credential store.
#include "modules/secrets/secrets.hpp"
#include "lib/app.hpp"
#include "lib/commands/register.hpp"

namespace tavro {

void register_secrets_commands(Dispatcher& d) {
    d.add("secrets_get", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(service, a.str("service"));
        TAVRO_TRY(account, a.str("account"));
        return secrets::secrets_get(app.secrets, service, account);
    });
    d.add("secrets_get_all", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(service, a.str("service"));
        TAVRO_TRY(accounts, a.str_list("accounts"));
        return secrets::secrets_get_all(app.secrets, service, accounts);
    });
    d.add("secrets_set", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(service, a.str("service"));
        TAVRO_TRY(account, a.str("account"));
        TAVRO_TRY(password, a.str("password"));
        return secrets::secrets_set(app.secrets, service, account, password);
    });
    d.add("secrets_delete", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(service, a.str("service"));
        TAVRO_TRY(account, a.str("account"));
        return secrets::secrets_delete(app.secrets, service, account);
    });
}

}  // namespace tavro
