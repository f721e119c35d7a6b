import { type HTMLAttributes, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useMediaQuery, useReducedMotion } from "./breakpoints";
import { cn } from "./cn";
import {
  drawEdgeLight,
  easeGlow,
  edgeLightAvailable,
  edgeLightFailed,
  HOVERED_GLOW,
  onEdgeLightFailure,
  PRESSED_GLOW,
} from "./glass-light";

/** Optical parameters of the glass surface: default and allowed range. */
export const GLASS_PARAMETERS = {
  blur: { default: 8, min: 0, max: 32 },
  brightness: { default: 1, min: 0.5, max: 1.5 },
  chromaticAberration: { default: 0.08, min: 0, max: 1 },
  curvature: { default: 0.65, min: 0, max: 1 },
  depth: { default: 10, min: 1, max: 64 },
  edgeExponent: { default: 1.5, min: 0.25, max: 8 },
  edgeHighlight: { default: 0.58, min: 0, max: 1 },
  edgeWidth: { default: 1.5, min: 0, max: 16 },
  glow: { default: 0.22, min: 0, max: 1 },
  glowExponent: { default: 1.5, min: 0.25, max: 8 },
  glowSpread: { default: 1, min: 0, max: 1 },
  quality: { default: 512, min: 64, max: 1024, whole: true },
  specular: { default: 1, min: 0, max: 2 },
  specularAngle: { default: 45, min: -180, max: 180 },
  saturation: { default: 1.4, min: 0, max: 2 },
  splay: { default: 1, min: 0, max: 1 },
  strength: { default: 0.1, min: 0, max: 0.75 },
} as const;

export type GlassParameter = keyof typeof GLASS_PARAMETERS;
export type GlassParameters = Record<GlassParameter, number>;

export interface GlassPreset {
  params: Partial<GlassParameters>;
  refraction: boolean;
  effect: "clear" | "regular";
}

export const GLASS_PRESETS: Readonly<Record<string, GlassPreset>> = {
  frosted: { params: { blur: 16, saturation: 1.6, glow: 0.18 }, refraction: false, effect: "regular" },
  clear: { params: { blur: 2, saturation: 1.2, strength: 0.18 }, refraction: true, effect: "clear" },
  dark: { params: { blur: 14, brightness: 0.7, saturation: 1.2 }, refraction: false, effect: "regular" },
};

/** Missing values take the default; out-of-range values are clamped. */
export function resolveGlassParameters(given: Partial<Record<GlassParameter, number>> = {}): GlassParameters {
  const result = {} as GlassParameters;
  for (const [name, spec] of Object.entries(GLASS_PARAMETERS) as [
    GlassParameter,
    (typeof GLASS_PARAMETERS)[GlassParameter],
  ][]) {
    const raw = given[name];
    let value =
      typeof raw === "number" && Number.isFinite(raw) ? Math.min(spec.max, Math.max(spec.min, raw)) : spec.default;
    if ("whole" in spec && spec.whole) value = Math.round(value);
    result[name] = value;
  }
  return result;
}

/**
 * A displacement map for the refraction filter: red and green carry the
 * horizontal and vertical bend, strongest near the edges and shaped by the curvature.
 */
function normalMapUrl(
  width: number,
  height: number,
  radius: number,
  curvature: number,
  quality: number,
): string | null {
  if (typeof document === "undefined" || width <= 0 || height <= 0) return null;
  const scale = Math.min(1, quality / Math.max(width, height));
  const w = Math.max(1, Math.round(width * scale));
  const h = Math.max(1, Math.round(height * scale));
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const context = canvas.getContext?.("2d");
  if (!context) return null;
  const image = context.createImageData(w, h);
  const bend = Math.max(1, radius * scale);
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < w; x += 1) {
      const dx = x < bend ? (bend - x) / bend : x > w - bend ? -(x - (w - bend)) / bend : 0;
      const dy = y < bend ? (bend - y) / bend : y > h - bend ? -(y - (h - bend)) / bend : 0;
      const shape = (v: number) => Math.sign(v) * Math.abs(v) ** (1 + (1 - curvature) * 2);
      const i = (y * w + x) * 4;
      image.data[i] = 128 + shape(dx) * 127;
      image.data[i + 1] = 128 + shape(dy) * 127;
      image.data[i + 2] = 128;
      image.data[i + 3] = 255;
    }
  }
  context.putImageData(image, 0, 0);
  try {
    return canvas.toDataURL();
  } catch {
    return null;
  }
}

export interface LiquidGlassProps extends HTMLAttributes<HTMLDivElement> {
  shape?: "circle" | "pill" | "rounded";
  radius?: number;
  effect?: "clear" | "regular";
  preset?: keyof typeof GLASS_PRESETS;
  refraction?: boolean;
  params?: Partial<Record<GlassParameter, number>>;
  /** "webgl" adds the shared edge light where WebGL works and motion and colours allow it. */
  renderer?: "css" | "webgl";
}

/** A translucent surface: blurred, saturated backdrop, a highlighted edge and a soft glow. */
export function LiquidGlass({
  shape = "rounded",
  radius = 24,
  effect,
  preset,
  refraction,
  params,
  renderer = "css",
  className,
  style,
  children,
  ...rest
}: LiquidGlassProps) {
  const presetSpec = preset ? GLASS_PRESETS[preset] : undefined;
  const resolved = useMemo(() => resolveGlassParameters({ ...presetSpec?.params, ...params }), [presetSpec, params]);
  const chosenEffect = effect ?? presetSpec?.effect ?? "regular";
  const reduced = useReducedMotion();
  const forcedColors = useMediaQuery("(forced-colors: active)");
  const wantsRefraction = (refraction ?? presetSpec?.refraction ?? false) && !forcedColors;
  const filterId = `glass-${useId().replace(/:/g, "")}`;
  const [lightOff, setLightOff] = useState(edgeLightFailed);
  useEffect(() => onEdgeLightFailure(() => setLightOff(true)), []);
  const wantsLight = renderer === "webgl" && !reduced && !forcedColors && !lightOff;
  const ref = useRef<HTMLDivElement | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const node = ref.current;
    if (!node || !(wantsRefraction || wantsLight)) return;
    const measure = () => setSize({ width: node.offsetWidth, height: node.offsetHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, [wantsRefraction, wantsLight]);
  const cornerRadius = corner(shape, radius, size);
  const light = useEdgeLight(wantsLight, size, cornerRadius, resolved.specularAngle);
  const map = useMemo(
    () =>
      wantsRefraction
        ? normalMapUrl(size.width, size.height, cornerRadius, resolved.curvature, resolved.quality)
        : null,
    [wantsRefraction, size.width, size.height, cornerRadius, resolved.curvature, resolved.quality],
  );
  const displacement = resolved.strength * resolved.depth * 10;
  const spread = resolved.chromaticAberration * displacement * 0.1;
  const backdrop = `blur(${resolved.blur}px) saturate(${resolved.saturation}) brightness(${resolved.brightness})`;
  const edge = `inset 0 0 0 ${resolved.edgeWidth}px oklch(100% 0 0 / ${resolved.edgeHighlight * 0.5})`;
  const glow = `0 0 ${24 * resolved.glowSpread}px oklch(100% 0 0 / ${resolved.glow * 0.5})`;
  const sheen = `linear-gradient(${resolved.specularAngle + 90}deg, oklch(100% 0 0 / ${0.18 * resolved.specular}), transparent 45%)`;
  return (
    <div
      {...rest}
      ref={ref}
      data-slot="liquid-glass"
      data-shape={shape}
      data-effect={chosenEffect}
      onPointerEnter={(event) => {
        light.setHovered(true);
        rest.onPointerEnter?.(event);
      }}
      onPointerLeave={(event) => {
        light.setHovered(false);
        light.setPressed(false);
        rest.onPointerLeave?.(event);
      }}
      onPointerDown={(event) => {
        light.setPressed(true);
        rest.onPointerDown?.(event);
      }}
      onPointerUp={(event) => {
        light.setPressed(false);
        rest.onPointerUp?.(event);
      }}
      className={cn(
        "relative isolate overflow-hidden border border-glass-border text-foreground",
        chosenEffect === "clear" ? "bg-glass/40" : "bg-glass",
        className,
      )}
      style={{
        borderRadius: shape === "rounded" ? radius : 9999,
        aspectRatio: shape === "circle" ? "1 / 1" : undefined,
        backdropFilter: map && !reduced ? `url(#${filterId}) ${backdrop}` : backdrop,
        WebkitBackdropFilter: backdrop,
        boxShadow: `${edge}, ${glow}`,
        ...style,
      }}
    >
      {map ? (
        <svg aria-hidden width="0" height="0" className="absolute">
          <filter id={filterId} colorInterpolationFilters="sRGB">
            <feImage
              href={map}
              x="0"
              y="0"
              width={size.width}
              height={size.height}
              preserveAspectRatio="none"
              result="map"
            />
            {(["R", "G", "B"] as const).map((channel, i) => (
              <feDisplacementMap
                key={channel}
                in="SourceGraphic"
                in2="map"
                scale={displacement + (i - 1) * spread}
                xChannelSelector="R"
                yChannelSelector="G"
                result={`d${channel}`}
              />
            ))}
            <feColorMatrix in="dR" type="matrix" values="1 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 1 0" result="r" />
            <feColorMatrix in="dG" type="matrix" values="0 0 0 0 0  0 1 0 0 0  0 0 0 0 0  0 0 0 1 0" result="g" />
            <feColorMatrix in="dB" type="matrix" values="0 0 0 0 0  0 0 0 0 0  0 0 1 0 0  0 0 0 1 0" result="b" />
            <feBlend in="r" in2="g" mode="screen" result="rg" />
            <feBlend in="rg" in2="b" mode="screen" />
          </filter>
        </svg>
      ) : null}
      {light.active ? (
        <canvas
          ref={light.canvas}
          data-slot="liquid-glass-light"
          data-renderer="webgl"
          aria-hidden
          className="pointer-events-none absolute inset-0 size-full"
          style={{ borderRadius: "inherit" }}
        />
      ) : null}
      <span
        data-slot="liquid-glass-light"
        aria-hidden
        className="pointer-events-none absolute inset-0"
        style={{ background: sheen, borderRadius: "inherit" }}
      />
      <div className="relative">{children}</div>
    </div>
  );
}

function corner(shape: "circle" | "pill" | "rounded", radius: number, size: { width: number; height: number }): number {
  return shape === "rounded" ? radius : Math.min(size.width, size.height) / 2 || 9999;
}

/** Draws the shared edge light into the surface's canvas; pointer feedback eases its glow. */
function useEdgeLight(active: boolean, size: { width: number; height: number }, radius: number, specularAngle: number) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const [hovered, setHovered] = useState(false);
  const [pressed, setPressed] = useState(false);
  const glow = useRef(0);
  const available = active && edgeLightAvailable();
  useEffect(() => {
    if (!available || size.width === 0 || size.height === 0) return;
    const target = pressed ? PRESSED_GLOW : hovered ? HOVERED_GLOW : 0;
    let frame = 0;
    const draw = () => {
      glow.current = easeGlow(glow.current, target);
      const node = canvas.current;
      if (!node) return;
      const ok = drawEdgeLight(
        node,
        { ...size, radius, specularAngle, glow: glow.current },
        Math.min(window.devicePixelRatio || 1, 2),
      );
      if (ok && glow.current !== target) frame = requestAnimationFrame(draw);
    };
    draw();
    return () => cancelAnimationFrame(frame);
  }, [available, size, radius, specularAngle, hovered, pressed]);
  return { active: available, canvas, setHovered, setPressed };
}
