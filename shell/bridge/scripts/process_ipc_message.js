function processIpcMessage(args) {
  if (args instanceof ArrayBuffer) {
    return { contentType: 'application/octet-stream', data: args };
  }
  if (ArrayBuffer.isView(args)) {
    const copy = new Uint8Array(args.byteLength);
    copy.set(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    return { contentType: 'application/octet-stream', data: copy.buffer };
  }
  return { contentType: 'application/json', data: JSON.stringify(args) };
}
