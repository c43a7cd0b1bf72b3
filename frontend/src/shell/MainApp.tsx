import { useEffect, useState } from "react";
import { APP_NAME } from "../app-info";
import { invoke } from "../ipc";

type LaunchDir = { state: "loading" } | { state: "done"; dir: string | null } | { state: "failed"; error: string };

// The native side hands the launch directory out once; keep the one answer for the page's life.
let launchDirRequest: Promise<string | null> | null = null;
function launchDir(): Promise<string | null> {
  launchDirRequest ??= invoke<string | null>("get_launch_dir");
  return launchDirRequest;
}

export function MainApp() {
  const [launch, setLaunch] = useState<LaunchDir>({ state: "loading" });

  useEffect(() => {
    let live = true;
    launchDir().then(
      (dir) => live && setLaunch({ state: "done", dir }),
      (error: unknown) => live && setLaunch({ state: "failed", error: String(error) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main>
      <h1>{APP_NAME}</h1>
      <p>
        Launch directory:{" "}
        <span data-testid="launch-dir" data-state={launch.state}>
          {launch.state === "loading" ? "…" : launch.state === "failed" ? launch.error : (launch.dir ?? "(none)")}
        </span>
      </p>
    </main>
  );
}
