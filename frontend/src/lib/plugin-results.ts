// What each plugin command the page calls answers. The wrappers (native-plugins.gen.ts) are
// rendered from the native declarations; a command not listed here answers `unknown`.
export interface PluginResults {
  "plugin:app|name": string;
  "plugin:app|version": string;
  "plugin:autostart|disable": null;
  "plugin:autostart|enable": null;
  "plugin:autostart|is_enabled": boolean;
  "plugin:clipboard-manager|read_text": string;
  "plugin:clipboard-manager|write_text": null;
  "plugin:event|emit": null;
  "plugin:event|emit_to": null;
  "plugin:notification|is_permission_granted": boolean;
  "plugin:notification|notify": null;
  "plugin:notification|request_permission": string;
  "plugin:opener|open_url": null;
  "plugin:opener|reveal_item_in_dir": null;
  "plugin:path|join": string;
  "plugin:path|resolve_directory": string;
  "plugin:process|restart": null;
  "plugin:store|delete": boolean;
  "plugin:store|entries": Array<[string, unknown]>;
  "plugin:store|get": { value: unknown; exists: boolean };
  "plugin:store|load": number;
  "plugin:store|save": null;
  "plugin:store|set": null;
  "plugin:updater|check": unknown;
  "plugin:updater|download_and_install": null;
  "plugin:window|close": null;
  "plugin:window|destroy": null;
  "plugin:window|is_maximized": boolean;
  "plugin:window|minimize": null;
  "plugin:window|set_background_color": null;
  "plugin:window|set_focus": null;
  "plugin:window|set_title": null;
  "plugin:window|show": null;
  "plugin:window|start_dragging": null;
  "plugin:window|toggle_maximize": null;
}

export type PluginResult<N extends string> = N extends keyof PluginResults ? PluginResults[N] : unknown;
