import { SiInstagram, SiThreads } from "react-icons/si";

/** The platform's mark; decorative unless a label is given. */
export function PlatformIcon({
  platform,
  label,
  className,
}: {
  platform: unknown;
  label?: string;
  className?: string;
}) {
  const Mark = platform === "instagram" ? SiInstagram : SiThreads;
  return (
    <Mark
      className={className}
      style={platform === "instagram" ? { color: "#C13584" } : undefined}
      aria-hidden={label ? undefined : true}
      aria-label={label}
      role={label ? "img" : undefined}
    />
  );
}
