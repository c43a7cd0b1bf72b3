// A working-tree image as Base64: the reply of fs_read_image_base64.

export interface ImageFile {
  media_type: string;
  base64: string;
  size: number;
}
