/** Loads an image without sending a referrer; resolves once it can be shown. */
export function preloadImage(url: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.referrerPolicy = "no-referrer";
    image.onload = () => resolve();
    image.onerror = () => reject(new Error("image"));
    image.src = url;
  });
}
