// Draws the mesh surface with WebGL: the vertices come from mesh.ts, the fragment shader only
// adds the dither. One renderer owns one context and releases it in `dispose`.

import { MESH_SIDE, meshIndices, meshVertices, VERTEX_SIZE } from './mesh';

const VERTEX_SHADER = `
attribute vec2 position;
attribute vec3 colour;
varying vec3 vColour;
void main() {
  vColour = colour;
  gl_Position = vec4(position.x * 2.0 - 1.0, 1.0 - position.y * 2.0, 0.0, 1.0);
}`;

// Up to ±0.5/255 of per-pixel noise, so that dark gradients do not band.
const FRAGMENT_SHADER = `
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying vec3 vColour;
void main() {
  float h = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453);
  gl_FragColor = vec4(vColour + (h - 0.5) / 255.0, 1.0);
}`;

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (gl.getShaderParameter(shader, gl.COMPILE_STATUS)) return shader;
  gl.deleteShader(shader);
  return null;
}

export class MeshRenderer {
  private readonly vertices = new Float32Array(MESH_SIDE * MESH_SIDE * VERTEX_SIZE);
  private readonly indexCount: number;

  private constructor(
    private readonly gl: WebGLRenderingContext,
    private readonly program: WebGLProgram,
    private readonly vertexBuffer: WebGLBuffer,
    private readonly indexBuffer: WebGLBuffer,
  ) {
    const indices = meshIndices();
    this.indexCount = indices.length;
    gl.useProgram(program);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, indexBuffer);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, indices, gl.STATIC_DRAW);
    gl.bindBuffer(gl.ARRAY_BUFFER, vertexBuffer);
    gl.bufferData(gl.ARRAY_BUFFER, this.vertices.byteLength, gl.DYNAMIC_DRAW);
    const stride = VERTEX_SIZE * 4;
    const position = gl.getAttribLocation(program, 'position');
    const colour = gl.getAttribLocation(program, 'colour');
    gl.enableVertexAttribArray(position);
    gl.vertexAttribPointer(position, 2, gl.FLOAT, false, stride, 0);
    gl.enableVertexAttribArray(colour);
    gl.vertexAttribPointer(colour, 3, gl.FLOAT, false, stride, 2 * 4);
  }

  /** A renderer on the canvas, or null (logged) when WebGL or its shaders are unavailable. */
  static create(canvas: HTMLCanvasElement): MeshRenderer | null {
    const gl = canvas.getContext('webgl', {
      alpha: false,
      antialias: false,
      depth: false,
      stencil: false,
      powerPreference: 'low-power',
    });
    if (!gl) return null;
    const vertex = compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER);
    const fragment = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER);
    if (!vertex || !fragment) {
      console.error('Malla: no compila el sombreador');
      release(gl);
      return null;
    }
    const program = gl.createProgram();
    if (program) {
      gl.attachShader(program, vertex);
      gl.attachShader(program, fragment);
      gl.linkProgram(program);
    }
    gl.deleteShader(vertex);
    gl.deleteShader(fragment);
    const vertexBuffer = gl.createBuffer();
    const indexBuffer = gl.createBuffer();
    if (!program || !gl.getProgramParameter(program, gl.LINK_STATUS) || !vertexBuffer || !indexBuffer) {
      console.error('Malla: no enlaza el programa');
      release(gl);
      return null;
    }
    return new MeshRenderer(gl, program, vertexBuffer, indexBuffer);
  }

  /** Sets the drawing buffer's size in device pixels (which clears it). */
  resize(width: number, height: number): void {
    const canvas = this.gl.canvas;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    this.gl.viewport(0, 0, width, height);
  }

  /** Draws one frame from the nine control values (x, y, r, g, b). */
  draw(controls: readonly (readonly number[])[]): void {
    const { gl } = this;
    meshVertices(controls, this.vertices);
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, this.vertices);
    gl.drawElements(gl.TRIANGLES, this.indexCount, gl.UNSIGNED_SHORT, 0);
  }

  dispose(): void {
    const { gl } = this;
    gl.deleteBuffer(this.vertexBuffer);
    gl.deleteBuffer(this.indexBuffer);
    gl.deleteProgram(this.program);
    release(gl);
  }
}

/** Gives the context back to the browser at once rather than when it is collected. */
function release(gl: WebGLRenderingContext): void {
  gl.getExtension('WEBGL_lose_context')?.loseContext();
}
