// Choosing, replacing and removing the wallpaper (the settings window's Themes section). At most
// one image stays stored: the previous one goes once its successor is safely in place.
import { prefsStore, setBackgroundImageId, setBackgroundKind } from "../lib/prefs";
import { deleteBgImage, importBgImage } from "./bg-image-store";

/** The settings window checks the type itself first, to name the file in its message. */
export function isImageFile(file: Blob): boolean {
  return file.type.startsWith("image/");
}

function currentImageId(): string | null {
  const id = prefsStore.getState().backgroundImageId;
  return typeof id === "string" && id !== "" ? id : null;
}

/**
 * Stores the image and makes it the wallpaper; gives the new id. A failure (its message is the
 * one to show) leaves the preferences and the current wallpaper as they were.
 */
export async function chooseWallpaper(file: Blob): Promise<string> {
  const previous = currentImageId();
  const { id } = await importBgImage(file);
  await setBackgroundImageId(id);
  await setBackgroundKind("image");
  if (previous !== null && previous !== id) await deleteBgImage(previous).catch(() => undefined);
  return id;
}

export async function removeWallpaper(): Promise<void> {
  const previous = currentImageId();
  await setBackgroundKind("none");
  await setBackgroundImageId(null);
  if (previous !== null) await deleteBgImage(previous).catch(() => undefined);
}
