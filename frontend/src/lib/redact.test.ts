import { Terminal } from "@xterm/headless";
import { describe, expect, it } from "vitest";
import { logicalLines, trimTrailingEmpty } from "../terminal/buffer-text";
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
const awsSecret = `wJalr/${alnum(30)}+Ab1`;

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
    ["a token by its name alone is no credential", "HF_TOKEN=abc123 NEXT_PAGE_TOKEN=abc", "HF_TOKEN=abc123 NEXT_PAGE_TOKEN=abc"],
    ["a token of a known shape under any name", `export GITHUB_TOKEN=${ghp}`, "export GITHUB_TOKEN=<REDACTED:github-token>"],
    // private-key
    ["pem private key, lines and all", `key:\n${pem}\nok`, "key:\n<REDACTED:private-key>\nok"],
    ["rsa private key", rsaPem, "<REDACTED:private-key>"],
    ["a key cut off by the end of the text", `-----BEGIN OPENSSH PRIVATE KEY-----\n${b64url(70)}`, "<REDACTED:private-key>"],
    ["public keys and certificates stay", "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----", "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----"],
    // url-password
    ["postgres address", "psql postgres://app:s3cret@db.local:5432/main", "psql postgres://app:<REDACTED:url-password>@db.local:5432/main"],
    ["https with credentials", "git clone https://me:tok3n@git.example.com/r.git", "git clone https://me:<REDACTED:url-password>@git.example.com/r.git"],
    ["an address without a password", "ssh://git@host/r and http://host:8080/x", "ssh://git@host/r and http://host:8080/x"],
    ["an unencoded '@' in the password", "redis://app:p@ss@w0rd@cache:6379/0", "redis://app:<REDACTED:url-password>@cache:6379/0"],
    // aws-secret-key
    ["aws secret next to its key id", `${aws},${awsSecret}`, "<REDACTED:aws-access-key>,<REDACTED:aws-secret-key>"],
    ["aws secret on the line after", `id ${aws}\nsecret ${awsSecret}`, "id <REDACTED:aws-access-key>\nsecret <REDACTED:aws-secret-key>"],
    ["forty characters with no key id near", `blob ${awsSecret}`, `blob ${awsSecret}`],
    ["a commit hash next to a key id", `${aws} ${"0123456789abcdef".repeat(3).slice(0, 40)}`, `<REDACTED:aws-access-key> ${"0123456789abcdef".repeat(3).slice(0, 40)}`],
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
    ["GITHUB_TOKEN", false],
    ["HF_TOKEN", false],
    ["NEXT_PAGE_TOKEN", false],
    ["AUTH_TOKEN", true],
    ["PGPASSWORD", true],
    ["TOKEN_LIMIT", false],
    ["KEY", false],
    ["PWD", false],
    ["SECRETS_DIR_NAME", false],
  ] as const)("%s → %s", (name, expected) => {
    expect(isSecretName(name)).toBe(expected);
  });
});

// Every kind wherever a secret turns up: on one line, wrapped by the terminal, cut by a real line
// break (once, or folded every few columns as `fold` does), inside JSON and inside an address.
describe("redact, every kind in every place", () => {
  interface Kind {
    kind: string;
    secret: string;
    /** The text that carries the secret (some kinds need their neighbours), and what it becomes. */
    around?: (secret: string) => string;
    becomes?: string;
  }
  const kinds: Kind[] = [
    { kind: "openai-key", secret: openaiProject },
    { kind: "anthropic-key", secret: anthropic },
    { kind: "aws-access-key", secret: aws },
    { kind: "aws-secret-key", secret: awsSecret, around: (s) => `${aws},${s}`, becomes: "<REDACTED:aws-access-key>,<REDACTED:aws-secret-key>" },
    { kind: "github-token", secret: ghp },
    { kind: "github-pat", secret: pat },
    { kind: "google-api-key", secret: google },
    { kind: "slack-token", secret: slack },
    { kind: "stripe-key", secret: stripe },
    { kind: "jwt", secret: jwt },
    { kind: "npm-token", secret: npm },
    { kind: "gitlab-token", secret: gitlab },
    { kind: "huggingface-token", secret: hf },
    { kind: "bearer", secret: bearerToken, around: (s) => `Bearer ${s}`, becomes: "Bearer <REDACTED:bearer>" },
    { kind: "url-password", secret: `s3cr${alnum(12)}`, around: (s) => `postgres://app:${s}@db.local/x`, becomes: "postgres://app:<REDACTED:url-password>@db.local/x" },
  ];
  const carried = (k: Kind) => (k.around ?? ((s: string) => s))(k.secret);
  const replaced = (k: Kind) => k.becomes ?? `<REDACTED:${k.kind}>`;
  /** Whether any six characters in a row of the secret are left in the text (beside the replacements). */
  const leaks = (text: string, secret: string) => {
    const rest = text.replace(/<REDACTED:[a-z-]+>/g, " ");
    return [...Array(secret.length - 5).keys()].some((i) => rest.includes(secret.slice(i, i + 6)));
  };
  const fold = (text: string, width: number) => text.match(new RegExp(`.{1,${width}}`, "g"))!.join("\n");

  async function wrappedByTheTerminal(line: string, cols: number): Promise<string> {
    const term = new Terminal({ cols, rows: 8, allowProposedApi: true });
    await new Promise<void>((done) => term.write(`${line}\r\n`, done));
    const text = trimTrailingEmpty(logicalLines(term.buffer.active, 300)).join("\n");
    term.dispose();
    return text;
  }

  it.each(kinds)("$kind on one line, in JSON and in an address", (k) => {
    expect(redact(`see ${carried(k)} ok`)).toBe(`see ${replaced(k)} ok`);
    expect(redact(JSON.stringify({ value: carried(k), n: 1 }))).toBe(`{"value":"${replaced(k)}","n":1}`);
    if (k.kind !== "bearer") {
      expect(redact(`https://api.example.com/v1?key=${carried(k)}&page=2`)).toBe(`https://api.example.com/v1?key=${replaced(k)}&page=2`);
    }
  });

  it.each(kinds)("$kind wrapped by the terminal", async (k) => {
    const line = `see ${carried(k)} ok`;
    const at = line.indexOf(k.secret) + Math.floor(k.secret.length / 2);
    // The edge falls inside the secret.
    const text = await wrappedByTheTerminal(line, at);
    expect(text).toBe(line);
    expect(redact(text)).toBe(`see ${replaced(k)} ok`);
  });

  it.each(kinds)("$kind cut by a line break", (k) => {
    const line = carried(k);
    const at = line.indexOf(k.secret) + Math.floor(k.secret.length / 2);
    expect(redact(`see ${line.slice(0, at)}\n${line.slice(at)} ok`)).toBe(`see ${replaced(k)} ok`);
    expect(redact(`see ${line.slice(0, at)}\r\n${line.slice(at)}\nnext line`)).toBe(`see ${replaced(k)}\nnext line`);
    const folded = redact(fold(`see ${line} ok`, 16));
    expect(folded).toContain(`<REDACTED:${k.kind}>`);
    expect(leaks(folded, k.secret)).toBe(false);
  });

  it("keeps apart what only the line break joins", () => {
    // A whole token at a line's end and a word on the next: both stay as they are, the break too.
    expect(redact(`${ghp}\nHOME=/home/me`)).toBe("<REDACTED:github-token>\nHOME=/home/me");
    expect(redact(`GH=${ghp}\nls -la`)).toBe("GH=<REDACTED:github-token>\nls -la");
    expect(redact("ghp_\nis a prefix")).toBe("ghp_\nis a prefix");
    expect(redact(`${pem}\n${ghp}`)).toBe("<REDACTED:private-key>\n<REDACTED:github-token>");
  });
});
