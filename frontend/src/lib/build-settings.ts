// Addresses the maker set at build time (CMake cache variables, handed to Vite as VITE_TAVRO_*).
// All are empty unless set: the product then names no host and offers no link to one.

function setting(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** An http(s) address, or "" for anything else (the build checks this too). */
function address(value: unknown): string {
  const text = setting(value);
  try {
    const url = new URL(text);
    return url.protocol === "https:" || url.protocol === "http:" ? text.replace(/\/+$/, "") : "";
  } catch {
    return "";
  }
}

export interface BuildSettings {
  /** HTTPS address answering the latest release (tag_name, body, html_url). */
  releaseApiUrl: string;
  /** The source repository's web address. */
  repositoryUrl: string;
  /** owner/name of the repository. */
  releaseRepository: string;
  websiteUrl: string;
  feedbackUrl: string;
}

export const buildSettings: BuildSettings = {
  releaseApiUrl: address(import.meta.env.VITE_TAVRO_RELEASE_API_URL).startsWith("https:")
    ? address(import.meta.env.VITE_TAVRO_RELEASE_API_URL)
    : "",
  repositoryUrl: address(import.meta.env.VITE_TAVRO_REPOSITORY_URL),
  releaseRepository: setting(import.meta.env.VITE_TAVRO_RELEASE_REPOSITORY),
  websiteUrl: address(import.meta.env.VITE_TAVRO_WEBSITE_URL),
  feedbackUrl: address(import.meta.env.VITE_TAVRO_FEEDBACK_URL),
};

/** The project's releases page, or "" without a repository address. */
export function releasesPage(settings: BuildSettings = buildSettings): string {
  return settings.repositoryUrl ? `${settings.repositoryUrl}/releases` : "";
}

/** The page that opens a new issue, or "" without a repository address. */
export function newIssuePage(settings: BuildSettings = buildSettings): string {
  return settings.repositoryUrl ? `${settings.repositoryUrl}/issues/new` : "";
}
