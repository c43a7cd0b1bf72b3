#pragma once
// Files whose text no model should read unasked: secrets by their name (.env, keys, credential
// files, histories) and the folders where programs keep credentials. One list for both agents:
// the page's guards refuse these paths to the dock's own agent (rendered into
// frontend/src/ai/agent/sensitive-files.gen.ts), and a chat turn's claude asks before it reads
// one. Names are globs on the last name of a path ('*' for any characters), compared without
// regard to case; a name also counts with anything after a '.' (".env.local", "key.pem.bak").
#include <string>
#include <string_view>

namespace tavro::claude {

inline constexpr std::string_view kSensitiveNames[] = {
    ".env",
    "*.pem",
    "*.key",
    "*.p12",
    "*.pfx",
    "*.asc",
    "*.gpg",
    "*.keystore",
    "*.jks",
    "id_rsa",
    "id_rsa_*",
    "id_rsa-*",
    "id_dsa",
    "id_dsa_*",
    "id_dsa-*",
    "id_ecdsa",
    "id_ecdsa_*",
    "id_ecdsa-*",
    "id_ed25519",
    "id_ed25519_*",
    "id_ed25519-*",
    "known_hosts",
    "authorized_keys",
    "htpasswd",
    ".netrc",
    "_netrc",
    "credentials",
    ".credentials",
    ".git-credentials",
    ".gitcookies",
    ".vault-token",
    "rclone.conf",
    ".s3cfg",
    ".boto",
    ".terraformrc",
    // Shell and tool histories: typed passwords and tokens end up there.
    ".*history",
    ".histfile",
    "fish_history",
    ".pgpass",
    ".npmrc",
    ".pypirc",
    "secret.json",
    "secrets.json",
    "secret.yaml",
    "secrets.yaml",
    "secret.yml",
    "secrets.yml",
    "secret.toml",
    "secrets.toml",
    "secret.env",
    "secrets.env",
    "serviceaccount*.json",
    "service-account*.json",
    "service_account*.json",
};

// Folders, matched anywhere in a path ("a/b" as two names in a row), everything inside them.
inline constexpr std::string_view kCredentialFolders[] = {
    ".ssh",
    ".gnupg",
    ".aws",
    ".azure",
    ".kube",
    ".docker",
    ".config/gh",
    ".config/git",
    ".config/gcloud",
    ".config/op",
    ".terraform.d",
    "library/keychains",
    "library/cookies",
    "appdata/roaming/microsoft/credentials",
    "appdata/local/microsoft/credentials",
    "appdata/roaming/gcloud",
    // Linux credential stores and tools' sign-ins.
    ".config/hub",
    ".config/rclone",
    ".local/share/keyrings",
    ".password-store",
    ".pki",
    // Browser profiles: cookies, saved passwords, session tokens.
    ".mozilla",
    ".thunderbird",
    ".config/google-chrome",
    ".config/chromium",
    ".config/bravesoftware",
    ".config/microsoft-edge",
    ".config/vivaldi",
    ".config/opera",
    "snap/chromium",
    "snap/firefox",
};

// The settings a chat turn adds (compact JSON): a rule for each name and folder above that
// makes the program ask before its Read tool opens such a file, wherever it lies.
std::string sensitive_read_settings();

}  // namespace tavro::claude
