import { ImageOff } from "lucide-react";
import { type ComponentProps, useState } from "react";
import { cn } from "./cn";

export type MediaImageProps = ComponentProps<"img"> & {
  src: string;
  /** Added to the placeholder's classes (a height where the image would have given one). */
  placeholderClassName?: string;
};

/**
 * An image from an outside address. One that does not load gives way to a
 * placeholder of the same box (muted, with the missing-image icon) instead of
 * the browser's broken-image glyph; it keeps the image's alternative text.
 * A new address is tried afresh.
 */
export function MediaImage({ src, alt = "", className, placeholderClassName, onError, ...rest }: MediaImageProps) {
  const [failed, setFailed] = useState<string | null>(null);
  if (failed === src)
    return (
      <span
        data-slot="media-placeholder"
        {...(alt ? { role: "img", "aria-label": alt } : { "aria-hidden": true })}
        style={rest.width !== undefined ? { width: Number(rest.width), height: Number(rest.height) } : undefined}
        className={cn(
          "inline-flex items-center justify-center bg-muted text-muted-foreground",
          className,
          placeholderClassName,
        )}
      >
        <ImageOff aria-hidden className="size-5" />
      </span>
    );
  return (
    <img
      src={src}
      alt={alt}
      className={className}
      onError={(event) => {
        setFailed(src);
        onError?.(event);
      }}
      {...rest}
    />
  );
}
