export const APP_NAME = "Tavro";
