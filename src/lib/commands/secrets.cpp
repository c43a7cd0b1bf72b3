// API keys in the desktop's credential store.
#include "modules/secrets/secrets.hpp"
#include "lib/app.hpp"
#include "lib/commands/register.hpp"

namespace tavro {

void register_secrets_commands(Dispatcher& d) {
    // On the pool, so waiting for the credential store holds up no serial command. Arguments are
    // read first: a malformed call is answered without reaching the store.
    d.add("secrets_get", Mode::Async, &App::secrets, secrets::secrets_get);
    d.add("secrets_get_all", Mode::Async, &App::secrets, secrets::secrets_get_all);
    d.add("secrets_set", Mode::Async, &App::secrets, secrets::secrets_set);
    d.add("secrets_delete", Mode::Async, &App::secrets, secrets::secrets_delete);
}

}  // namespace tavro
