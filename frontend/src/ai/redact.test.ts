import { describe, expect, it } from "vitest";
import { isSecretName, redact } from "./redact";

// Key-shaped strings built here, so no file of the repository holds something a scanner takes
// for a real credential.
const alnum = (n: number, seed = "aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0z") => seed.repeat(Math.ceil(n / seed.length)).slice(0, n);
const upper = (n: number) => "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567".repeat(2).slice(0, n);
const b64url = (n: number) => alnum(n, "Ab_9-Cd8Ef7Gh6Ij5Kl4Mn3Op2Qr1St0");

const openaiLegacy = `sk-${alnum(48)}`;
const openaiProject = `sk-proj-${b64url(120)}`;
const anthropic = `sk-ant-api03-${b64url(93)}AA`;
const aws = `AKIA${upper(16)}`;
const ghp = `ghp_${alnum(36)}`;
const pat = `github_pat_${alnum(22)}_${alnum(59)}`;
const google = `AIza${b64url(35)}`;
const slack = `xoxb-${"1234567890"}-${"0987654321"}-${alnum(24)}`;
const stripe = `sk_live_${alnum(24)}`;
const jwt = `eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.${b64url(43)}`;
const bearerToken = b64url(40);
const npm = `npm_${alnum(36)}`;
const gitlab = `glpat-${b64url(20)}`;
const hf = `hf_${alnum(34)}`;
const pemBody = `MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n${b64url(64)}\n${b64url(40)}==`;
const pem = `-----BEGIN PRIVATE KEY-----\n${pemBody}\n-----END PRIVATE KEY-----`;
const rsaPem = `-----BEGIN RSA PRIVATE KEY-----\n${pemBody}\n-----END RSA PRIVATE KEY-----`;

describe("redact", () => {
  // [case, input, expected]
  const table: Array<[string, string, string]> = [
    // openai-key
    ["openai legacy key", `key ${openaiLegacy} here`, "key <REDACTED:openai-key> here"],
    ["openai project key", openaiProject, "<REDACTED:openai-key>"],
    ["openai: too short", `sk-${alnum(20)}`, `sk-${alnum(20)}`],
    ["openai: inside a longer word", `xsk-${alnum(48)}`, `xsk-${alnum(48)}`],
    // anthropic-key
    ["anthropic key", `ANTHROPIC=${anthropic}`, "ANTHROPIC=<REDACTED:anthropic-key>"],
    ["anthropic: not taken for openai", `"${anthropic}"`, `"<REDACTED:anthropic-key>"`],
    ["anthropic: prefix alone", "sk-ant-api03-short", "sk-ant-api03-short"],
    // aws-access-key
    ["aws access key id", `id=${aws}.`, "id=<REDACTED:aws-access-key>."],
    ["aws temporary key id", `ASIA${upper(16)}`, "<REDACTED:aws-access-key>"],
    ["aws: lower case is not a key id", `akia${upper(16).toLowerCase()}`, `akia${upper(16).toLowerCase()}`],
    ["aws: one character more", `${aws}Q`, `${aws}Q`],
    // github-token
    ["github classic token", `token ${ghp}`, "token <REDACTED:github-token>"],
    ["github server token", `ghs_${alnum(36)}`, "<REDACTED:github-token>"],
    ["github: unknown letter", `ghx_${alnum(36)}`, `ghx_${alnum(36)}`],
    ["github: too short", `ghp_${alnum(20)}`, `ghp_${alnum(20)}`],
    // github-pat
    ["github fine-grained token", pat, "<REDACTED:github-pat>"],
    ["github fine-grained: missing second part", `github_pat_${alnum(22)}`, `github_pat_${alnum(22)}`],
    // google-api-key
    ["google api key", `?key=${google}&x`, "?key=<REDACTED:google-api-key>&x"],
    ["google: one character short", `AIza${b64url(34)}`, `AIza${b64url(34)}`],
    // slack-token
    ["slack bot token", slack, "<REDACTED:slack-token>"],
    ["slack app token", `xapp-1-${alnum(30)}`, "<REDACTED:slack-token>"],
    ["slack: unknown kind", `xoxz-${alnum(30)}`, `xoxz-${alnum(30)}`],
    // stripe-key
    ["stripe live secret", stripe, "<REDACTED:stripe-key>"],
    ["stripe test restricted", `rk_test_${alnum(24)}`, "<REDACTED:stripe-key>"],
    ["stripe: publishable keys are public", `pk_live_${alnum(24)}`, `pk_live_${alnum(24)}`],
    ["stripe: other mode", `sk_demo_${alnum(24)}`, `sk_demo_${alnum(24)}`],
    // jwt
    ["json web token", `token: ${jwt}`, "token: <REDACTED:jwt>"],
    ["jwt: two segments", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0"],
    ["jwt: dotted words", "foo.bar.baz", "foo.bar.baz"],
    // bearer
    ["bearer credential", `Authorization: Bearer ${bearerToken}`, "Authorization: Bearer <REDACTED:bearer>"],
    ["bearer, lower case", `-H 'authorization: bearer ${bearerToken}'`, "-H 'authorization: bearer <REDACTED:bearer>'"],
    ["bearer holding a jwt: the jwt kind comes first", `Bearer ${jwt}`, "Bearer <REDACTED:jwt>"],
    ["bearer: short word after it", "the Bearer of bad news", "the Bearer of bad news"],
    ["bearer: the word inside another", `Unbearer ${bearerToken}`, `Unbearer ${bearerToken}`],
    // env-assign
    ["password in double quotes", 'DB_PASSWORD="hunter2 x"', 'DB_PASSWORD="<REDACTED>"'],
    ["password with ':' and no quotes", "password: hunter2", "password=<REDACTED>"],
    ["single quotes are kept", "export API_KEY='abc123'", "export API_KEY='<REDACTED>'"],
    ["case does not matter", "my_Api_Key=abc", "my_Api_Key=<REDACTED>"],
    ["camel case name", 'clientSecret := "s3cr3t"', 'clientSecret="<REDACTED>"'],
    ["json field", '{"accessToken": "abc.def"}', '{"accessToken"="<REDACTED>"}'],
    ["command-line flag", "mysql --password=hunter2 db", "mysql --password=<REDACTED> db"],
    ["private key", "SSH_PRIVATE_KEY=abc", "SSH_PRIVATE_KEY=<REDACTED>"],
    ["auth token", "NPM_AUTH_TOKEN=abc", "NPM_AUTH_TOKEN=<REDACTED>"],
    ["a name hidden in another's value", "A=PASSWORD=x", "A=PASSWORD=<REDACTED>"],
    ["not a secret name", "HOME=/home/me PWD=/tmp TOKENS=3", "HOME=/home/me PWD=/tmp TOKENS=3"],
    ["secret inside a longer word", "SECRETARY=Ann", "SECRETARY=Ann"],
    ["empty quoted value", 'PASSWORD=""', 'PASSWORD=""'],
    ["comparison is not an assignment", "if password == x", "if password == x"],
    // npm-token, gitlab-token, huggingface-token
    ["npm token", `//registry.npmjs.org/:_authToken=${npm}`, "//registry.npmjs.org/:_authToken=<REDACTED:npm-token>"],
    ["npm: too short", `npm_${alnum(20)}`, `npm_${alnum(20)}`],
    ["gitlab personal token", `PRIVATE-TOKEN: ${gitlab}`, "PRIVATE-TOKEN: <REDACTED:gitlab-token>"],
    ["gitlab: prefix alone", "glpat-short", "glpat-short"],
    ["hugging face token", `login ${hf}`, "login <REDACTED:huggingface-token>"],
    ["HF_TOKEN of any shape", "HF_TOKEN=abc123", "HF_TOKEN=<REDACTED>"],
    ["a name ending in token", "export GITHUB_TOKEN=abc", "export GITHUB_TOKEN=<REDACTED>"],
    // private-key
    ["pem private key, lines and all", `key:\n${pem}\nok`, "key:\n<REDACTED:private-key>\nok"],
    ["rsa private key", rsaPem, "<REDACTED:private-key>"],
    ["a key cut off by the end of the text", `-----BEGIN OPENSSH PRIVATE KEY-----\n${b64url(70)}`, "<REDACTED:private-key>"],
    ["public keys and certificates stay", "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----", "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----"],
    // url-password
    ["postgres address", "psql postgres://app:s3cret@db.local:5432/main", "psql postgres://app:<REDACTED:url-password>@db.local:5432/main"],
    ["https with credentials", "git clone https://me:tok3n@git.example.com/r.git", "git clone https://me:<REDACTED:url-password>@git.example.com/r.git"],
    ["an address without a password", "ssh://git@host/r and http://host:8080/x", "ssh://git@host/r and http://host:8080/x"],
    // password-flag
    ["mysql -p in quotes", "mysql -uroot -p'hunter2' db", "mysql -uroot -p<REDACTED:password-flag> db"],
    ["mysqldump -p glued", "mysqldump -u a -phunter2 db", "mysqldump -u a -p<REDACTED:password-flag> db"],
    ["mysql -p alone prompts", "mysql -u a -p db", "mysql -u a -p db"],
    ["sshpass -p", "sshpass -p 'pw 1' ssh host", "sshpass -p <REDACTED:password-flag> ssh host"],
    ["--password then a blank", "tool --password hunter2 --verbose", "tool --password <REDACTED:password-flag> --verbose"],
    ["mkdir -p is no password", "mkdir -p build/out", "mkdir -p build/out"],
    // kinds together
    ["a vendor key is replaced once", `OPENAI_API_KEY=${openaiLegacy}`, "OPENAI_API_KEY=<REDACTED:openai-key>"],
    ["several on several lines", `a ${ghp}\nb ${aws}\nSECRET=x`, "a <REDACTED:github-token>\nb <REDACTED:aws-access-key>\nSECRET=<REDACTED>"],
    ["plain text", "npm test\n1 failing", "npm test\n1 failing"],
  ];

  it.each(table)("%s", (_name, input, expected) => {
    expect(redact(input)).toBe(expected);
  });

  it("is stable: redacting twice changes nothing more", () => {
    const once = redact(table.map(([, input]) => input).join("\n"));
    expect(redact(once)).toBe(once);
  });
});

describe("isSecretName", () => {
  it.each([
    ["OPENAI_API_KEY", true],
    ["apiKey", true],
    ["APIKEY", true],
    ["client-secret", true],
    ["GITHUB_ACCESS_TOKEN", true],
    ["passwd", true],
    ["GITHUB_TOKEN", true],
    ["HF_TOKEN", true],
    ["PGPASSWORD", true],
    ["TOKEN_LIMIT", false],
    ["KEY", false],
    ["PWD", false],
    ["SECRETS_DIR_NAME", false],
  ] as const)("%s → %s", (name, expected) => {
    expect(isSecretName(name)).toBe(expected);
  });
});
