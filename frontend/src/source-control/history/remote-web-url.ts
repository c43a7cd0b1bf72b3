// The web page of a repository on GitHub, GitLab or Bitbucket, from the URL of its remote.

export type RemoteHost = "github" | "gitlab" | "bitbucket";

export interface RemoteWeb {
  host: RemoteHost;
  hostname: string;
  owner: string;
  repo: string;
  baseUrl: string;
}

const HOSTS: Record<string, RemoteHost> = {
  "github.com": "github",
  "gitlab.com": "gitlab",
  "bitbucket.org": "bitbucket",
};

const SCP_LIKE = /^(?:[^@/]+@)?([^:/]+):(.+)$/;
const HTTP_SCHEME = /^https?:\/\//i;

export function parseRemoteWebUrl(url: string | null | undefined): RemoteWeb | null {
  if (url == null || url.trim() === "") return null;
  const text = url.trim();
  let hostname: string;
  let path: string;
  const scp = SCP_LIKE.exec(text);
  if (scp && !HTTP_SCHEME.test(text) && !text.startsWith("/") && !text.includes("://")) {
    hostname = scp[1] ?? "";
    path = scp[2] ?? "";
  } else {
    try {
      const parsed = new URL(text);
      hostname = parsed.hostname;
      path = parsed.pathname;
    } catch {
      return null;
    }
  }
  const lower = hostname.toLowerCase();
  const host = HOSTS[lower.startsWith("www.") ? lower.slice(4) : lower];
  if (!host) return null;
  const parts = path
    .replace(/^\//, "")
    .replace(/\.git$/i, "")
    .split("/")
    .filter((p) => p !== "");
  const [owner, repo] = parts;
  if (owner === undefined || repo === undefined) return null;
  return { host, hostname: lower, owner, repo, baseUrl: `https://${lower}/${owner}/${repo}` };
}

export function commitWebUrl(remote: RemoteWeb, sha: string): string {
  switch (remote.host) {
    case "github":
      return `${remote.baseUrl}/commit/${sha}`;
    case "gitlab":
      return `${remote.baseUrl}/-/commit/${sha}`;
    case "bitbucket":
      return `${remote.baseUrl}/commits/${sha}`;
  }
}

export function remoteWebLabel(remote: RemoteWeb): string {
  return { github: "View on GitHub", gitlab: "View on GitLab", bitbucket: "View on Bitbucket" }[remote.host];
}
