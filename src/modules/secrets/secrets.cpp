/*
 * Reads, writes and deletes secrets in the platform's credential store on behalf of the page. Each
 * single-secret command first builds a CredentialEntry, which checks the service and the lengths,
 * and reaches the store only when that succeeds. Store errors come back as text through
 * error_text, except that a read turns an absent entry into null. The bulk read runs the single
 * read once per account.
 */
#include "modules/secrets/secrets.hpp"

#include <fmt/format.h>

namespace tavro::secrets {
namespace {

constexpr size_t kUserLimit = 513;
constexpr size_t kTargetLimit = 32767;
constexpr size_t kPasswordLimit = 2560;  // bytes of UTF-16: 1,280 code units

std::string too_long(const char* attribute, size_t limit) {
    return fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute,
                       limit);
}

// Counts from lead bytes alone, without decoding: "a€😀" is 1 + 1 + 2 = 4 units. The input is taken
// to be UTF-8; nothing here validates it.
size_t utf16_units(const std::string& s) {
    size_t units = 0;
    for (unsigned char c : s) {
        if ((c & 0xc0) == 0x80) continue;  // continuation byte
        units += (c >= 0xf0) ? 2 : 1;      // four-byte sequences become surrogate pairs
    }
    return units;
}

}  // namespace

Status check_service(const std::string& service) {
    for (const char* s : kServices) {
        if (service == s) return {};
    }
    return fail("Attribute service is invalid: only this application's own services can be used");
}

// The service is checked first, so a foreign one is refused whatever the account. Account "openai"
// under "tavro-ai" gives the target "openai.tavro-ai".
Result<CredentialEntry> credential_entry(const std::string& service, const std::string& account) {
    if (auto own = check_service(service); !own) return own.take_error();
    if (account.size() > kUserLimit) return fail(too_long("user", kUserLimit));
    std::string target = account + "." + service;
    if (target.empty()) return fail("Attribute target is invalid: cannot be empty");
    if (target.size() > kTargetLimit) return fail(too_long("target", kTargetLimit));
    return CredentialEntry{service, account, std::move(target)};
}

Status check_password(const std::string& password) {
    // Two bytes per unit: 1,280 units make 2,560 bytes and pass, 1,281 make 2,562 and fail.
    if (utf16_units(password) * 2 > kPasswordLimit) {
        return fail(too_long("password encoded as UTF-16", kPasswordLimit));
    }
    return {};
}

std::string error_text(const platform::CredentialError& e) {
    using platform::CredentialFault;
    switch (e.fault) {
        case CredentialFault::NoEntry:
            return "No matching entry found in secure storage";
        case CredentialFault::NoAccess:
            return "Couldn't access platform secure storage: " + e.detail;
        case CredentialFault::BadEncoding:
            return "Data is not UTF-8 encoded";
        case CredentialFault::Failure:
            break;
    }
    return "Platform secure storage failure: " + e.detail;
}

Result<Json> secrets_get(SecretsState& state, const AccountArgs& a) {
    auto entry = credential_entry(a.service, a.account);
    if (!entry) return entry.take_error();
    auto got = state.store().read(entry->service, entry->account);
    if (auto* secret = std::get_if<std::string>(&got)) return Json(std::move(*secret));
    const auto& error = std::get<platform::CredentialError>(got);
    // A key that was never stored is an ordinary answer, so it is null and not an error; other
    // faults fail the call.
    if (error.fault == platform::CredentialFault::NoEntry) return Json(nullptr);
    return fail(error_text(error));
}

Result<Json> secrets_get_all(SecretsState& state, const AccountsArgs& a) {
    // Checked here as well as in secrets_get: the loop below turns errors into null, so without
    // this a foreign service would look like a list of absent keys.
    if (auto own = check_service(a.service); !own) return own.take_error();
    if (a.accounts.size() > kMaxAccounts) {
        return fail(
            fmt::format("too many accounts: {} (limit {})", a.accounts.size(), kMaxAccounts));
    }
    Json out = Json::array();
    for (const auto& account : a.accounts) {
        auto one = secrets_get(state, {a.service, account});
        // One failed account must not lose the others, and pushing null keeps out[i] matched to
        // accounts[i].
        out.push_back(one ? std::move(*one) : Json(nullptr));
    }
    return out;
}

Result<Json> secrets_set(SecretsState& state, const SetArgs& a) {
    const std::string& password = a.password.text;
    auto entry = credential_entry(a.service, a.account);
    if (!entry) return entry.take_error();
    if (auto ok = check_password(password); !ok) return ok.take_error();
    // Here a returned error means failure and an empty result means success, the reverse of the
    // Status checks above.
    if (auto error = state.store().write(entry->service, entry->account, entry->target, password)) {
        return fail(error_text(*error));
    }
    return Json(nullptr);
}

Result<Json> secrets_delete(SecretsState& state, const AccountArgs& a) {
    auto entry = credential_entry(a.service, a.account);
    if (!entry) return entry.take_error();
    // Unlike secrets_get, a NoEntry reported by the store is an error here.
    if (auto error = state.store().remove(entry->service, entry->account)) {
        return fail(error_text(*error));
    }
    return Json(nullptr);
}

}  // namespace tavro::secrets
