// The environment of a terminal started by a bench: the given display and a home of its own, with
// its XDG folders inside it and no session bus, so nothing of this machine's user carries over.
import { join } from "node:path";

export function benchEnv(display, home) {
  return {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    SHELL: "/bin/bash",
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: join(home, "run"),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, "run", "no-bus")}`,
    NO_AT_BRIDGE: "1",
  };
}
