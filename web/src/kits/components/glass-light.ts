// The edge light of the liquid glass surfaces: one WebGL canvas shared by
// every surface draws the light for a surface's size, and the surface copies
// it into its own canvas. A failure turns the light off for the rest of the run.

export const EDGE_LIGHT = { bevelDepth: 12, edgeHighlight: 0.7, fresnel: 0.12, specular: 0.35 } as const;
export const PRESSED_GLOW = 0.34;
export const HOVERED_GLOW = 0.07;

export interface LightFrame {
  width: number;
  height: number;
  radius: number;
  specularAngle: number;
  glow: number;
}

const VERTEX = `attribute vec2 p; varying vec2 uv; void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }`;

const FRAGMENT = `precision mediump float;
varying vec2 uv;
uniform vec2 size;
uniform float radius;
uniform float bevel;
uniform float highlight;
uniform float fresnel;
uniform float specular;
uniform float angle;
uniform float glow;
float box(vec2 q, vec2 b, float r) { vec2 d = abs(q) - b + r; return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - r; }
void main() {
  vec2 q = (uv - 0.5) * size;
  float dist = -box(q, size * 0.5, radius);
  if (dist < 0.0) { gl_FragColor = vec4(0.0); return; }
  float edge = 1.0 - clamp(dist / bevel, 0.0, 1.0);
  vec2 h = vec2(0.001);
  vec2 grad = vec2(box(q + vec2(h.x, 0.0), size * 0.5, radius) - box(q - vec2(h.x, 0.0), size * 0.5, radius),
                   box(q + vec2(0.0, h.y), size * 0.5, radius) - box(q - vec2(0.0, h.y), size * 0.5, radius));
  vec2 normal = normalize(grad + 1e-6);
  vec2 light = vec2(cos(radians(angle)), -sin(radians(angle)));
  float spec = pow(max(dot(normal, light), 0.0), 8.0) * specular;
  float rim = pow(edge, 2.0) * highlight + fresnel * edge;
  float a = clamp(rim + spec * edge + glow * (1.0 - dist / max(size.x, size.y)), 0.0, 1.0);
  gl_FragColor = vec4(vec3(1.0) * a, a);
}`;

interface Shared {
  canvas: HTMLCanvasElement;
  gl: WebGLRenderingContext;
  program: WebGLProgram;
  uniforms: Record<string, WebGLUniformLocation | null>;
}

let shared: Shared | null = null;
let failed = false;
const failureListeners = new Set<() => void>();

export function edgeLightFailed(): boolean {
  return failed;
}

/** Called when the light turns off for good, so surfaces go back to the plain rendering. */
export function onEdgeLightFailure(listener: () => void): () => void {
  failureListeners.add(listener);
  return () => failureListeners.delete(listener);
}

export function failEdgeLight(): void {
  if (failed) return;
  failed = true;
  shared = null;
  for (const listener of [...failureListeners]) listener();
}

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader {
  const shader = gl.createShader(type);
  if (!shader) throw new Error("shader");
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error("shader compile");
  return shader;
}

function acquire(): Shared | null {
  if (failed) return null;
  if (shared) return shared;
  try {
    const canvas = document.createElement("canvas");
    const gl = canvas.getContext("webgl", { premultipliedAlpha: true, alpha: true });
    if (!gl) throw new Error("no webgl");
    const program = gl.createProgram();
    if (!program) throw new Error("program");
    gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, FRAGMENT));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error("link");
    gl.useProgram(program);
    const buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const position = gl.getAttribLocation(program, "p");
    gl.enableVertexAttribArray(position);
    gl.vertexAttribPointer(position, 2, gl.FLOAT, false, 0, 0);
    canvas.addEventListener("webglcontextlost", failEdgeLight);
    const names = ["size", "radius", "bevel", "highlight", "fresnel", "specular", "angle", "glow"];
    shared = {
      canvas,
      gl,
      program,
      uniforms: Object.fromEntries(names.map((name) => [name, gl.getUniformLocation(program, name)])),
    };
    return shared;
  } catch {
    failEdgeLight();
    return null;
  }
}

/** Whether a surface may draw the light now. */
export function edgeLightAvailable(): boolean {
  return acquire() !== null;
}

/** Draws the light for one surface into its own canvas; false when the light is off. */
export function drawEdgeLight(target: HTMLCanvasElement, frame: LightFrame, pixelRatio: number): boolean {
  const state = acquire();
  if (!state) return false;
  try {
    const { canvas, gl, uniforms } = state;
    const width = Math.max(1, Math.round(frame.width * pixelRatio));
    const height = Math.max(1, Math.round(frame.height * pixelRatio));
    canvas.width = width;
    canvas.height = height;
    gl.viewport(0, 0, width, height);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.uniform2f(uniforms.size!, width, height);
    gl.uniform1f(uniforms.radius!, Math.min(frame.radius * pixelRatio, Math.min(width, height) / 2));
    gl.uniform1f(uniforms.bevel!, EDGE_LIGHT.bevelDepth * pixelRatio);
    gl.uniform1f(uniforms.highlight!, EDGE_LIGHT.edgeHighlight);
    gl.uniform1f(uniforms.fresnel!, EDGE_LIGHT.fresnel);
    gl.uniform1f(uniforms.specular!, EDGE_LIGHT.specular);
    gl.uniform1f(uniforms.angle!, frame.specularAngle);
    gl.uniform1f(uniforms.glow!, frame.glow);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    if (gl.getError() !== gl.NO_ERROR) throw new Error("draw");
    target.width = width;
    target.height = height;
    const context = target.getContext("2d");
    if (!context) throw new Error("2d");
    context.clearRect(0, 0, width, height);
    context.drawImage(canvas, 0, 0);
    return true;
  } catch {
    failEdgeLight();
    return false;
  }
}

/** Eases the pointer glow one step towards its target; returns the new value. */
export function easeGlow(current: number, target: number, rate = 0.2): number {
  const next = current + (target - current) * rate;
  return Math.abs(target - next) < 0.002 ? target : next;
}
