// The one file command only the image comparison calls: a working-tree image as Base64.
import { invoke } from "../../ipc";

export interface ImageFile {
  media_type: string;
  base64: string;
  size: number;
}

/** An image file (png, jpg, jpeg, gif, webp, bmp, svg; at most 20 MiB) as Base64 with its media type. */
export const readImageBase64 = (path: string) => invoke<ImageFile>("fs_read_image_base64", { path });
