// The icons the name tables can pick (file-icon-names.ts), cut from the Catppuccin set by the
// build (vite.config.ts).
declare module "virtual:file-icons" {
  const icons: Record<string, { body: string; width?: number; height?: number }>;
  export default icons;
}

// Of those, the plain file and folder icons.
declare module "virtual:file-icons/plain" {
  const icons: Record<string, { body: string; width?: number; height?: number }>;
  export default icons;
}
