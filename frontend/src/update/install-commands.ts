// Install commands for a release that must be installed by hand. The version in them is rebuilt
// from a parsed version (digits, letters, dots), so nothing from a feed can change what a
// command does.
import { formatVersion, parseVersion } from "./version";

export interface Distro {
  id: "arch" | "debian" | "fedora";
  label: string;
}

export const DISTROS: readonly Distro[] = [
  { id: "arch", label: "Arch" },
  { id: "debian", label: "Debian / Ubuntu" },
  { id: "fedora", label: "Fedora / RHEL" },
];

/** The command for a distribution, or null when the version does not parse. */
export function installCommand(distro: Distro["id"], version: string): string | null {
  const parsed = parseVersion(version);
  if (!parsed) return null;
  const v = formatVersion(parsed);
  switch (distro) {
    case "arch":
      return "yay -S tavro-bin";
    case "debian":
      return `sudo apt install ./tavro_${v}_amd64.deb`;
    case "fedora":
      return `sudo dnf install ./tavro-${v}-1.x86_64.rpm`;
  }
}
