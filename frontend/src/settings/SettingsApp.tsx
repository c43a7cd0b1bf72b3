import { APP_NAME } from "../app-info";

export function SettingsApp() {
  return (
    <main>
      <h1>{APP_NAME} Settings</h1>
    </main>
  );
}
