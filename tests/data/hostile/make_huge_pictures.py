import struct, zlib, sys, os
out = sys.argv[1]
def w(name, data):
    open(os.path.join(out, name), 'wb').write(data); print(name, len(data))
# GIF: screen and frame of 11264 x 10240, no pixel data at all (29 bytes)
g = b'GIF89a' + struct.pack('<HHBBB', 11264, 10240, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff'
g += b',' + struct.pack('<HHHHB', 0, 0, 11264, 10240, 0)
w('huge-frame-29-bytes.gif', g)
# BMP 1 bit, 12000 x 12000, 354 bytes: header, palette, 292 bytes of rows
def bmp(width, height, bpp, compression, data, palette):
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bpp, compression, len(data), 2835, 2835, len(palette)//4, 0)
    off = 14 + 40 + len(palette)
    head = b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off)
    return head + info + palette + data
pal2 = b'\0\0\0\0\xff\xff\xff\0'
w('bmp-12000x12000-354-bytes.bmp', bmp(12000, 12000, 1, 0, b'\x55' * 292, pal2))
w('bmp-1x150000000-354-bytes.bmp', bmp(1, 150000000, 1, 0, b'\x80' * 292, pal2))
# RLE8: a few runs then end of bitmap: 12000 x 12000 in about 1 KB
pal256 = b''.join(bytes((i, i, i, 0)) for i in range(256))
rle = b''
for y in range(0):
    pass
rle = (b'\xff\x07' * 32) + b'\x00\x01'
w('rle8-12000x12000.bmp', bmp(12000, 12000, 8, 1, rle, pal256))
# JPEG of 16 x 16 whose frame header is patched to 12000 x 12000
src = open(os.path.join(out, 'small.jpg'), 'rb').read() if os.path.exists(os.path.join(out, 'small.jpg')) else None
if src:
    i = src.index(b'\xff\xc0')
    patched = src[:i + 5] + struct.pack('>HH', 12000, 12000) + src[i + 9:]
    w('jpeg-patched-12000x12000.jpg', patched)
# TIFF, 12000 x 12000 RGB, deflate, every strip the same compressed block
W = H = 12000; rows = 100
strip = zlib.compress(b'\0' * (W * 3 * rows), 9)
n = H // rows
entries = []
def ent(tag, typ, count, value): entries.append((tag, typ, count, value))
hdr = 8
data_off = hdr
strip_off = data_off
arrays_off = strip_off + len(strip)
offsets_off = arrays_off
counts_off = offsets_off + 4 * n
bps_off = counts_off + 4 * n
ifd_off = bps_off + 6
ent(256, 4, 1, W); ent(257, 4, 1, H); ent(258, 3, 3, bps_off); ent(259, 3, 1, 8)
ent(262, 3, 1, 2); ent(273, 4, n, offsets_off); ent(277, 3, 1, 3); ent(278, 4, 1, rows)
ent(279, 4, n, counts_off); ent(284, 3, 1, 1)
t = b'II*\0' + struct.pack('<I', ifd_off) + strip
t += struct.pack('<%dI' % n, *([strip_off] * n)) + struct.pack('<%dI' % n, *([len(strip)] * n))
t += struct.pack('<HHH', 8, 8, 8)
t += struct.pack('<H', len(entries))
for tag, typ, count, value in entries:
    if typ == 3 and count == 1:
        t += struct.pack('<HHIHH', tag, typ, count, value, 0)
    else:
        t += struct.pack('<HHII', tag, typ, count, value)
t += b'\0\0\0\0'
w('tiff-12000x12000-shared-strips.tif', t)
# ICO whose directory says 16 x 16 over an embedded PNG of 16000 x 16000
def chunk(k, d): return struct.pack('>I', len(d)) + k + d + struct.pack('>I', zlib.crc32(k + d) & 0xffffffff)
PW = 16000
row = b'\0' + b'\0' * (PW * 4)
z = zlib.compressobj(9)
idat = b''.join(z.compress(row) for _ in range(2)) + z.flush()
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', PW, PW, 8, 6, 0, 0, 0)) + chunk(b'IDAT', idat) + chunk(b'IEND', b'')
ico = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 16, 16, 0, 0, 1, 32, len(png), 22) + png
w('ico-lying-directory.ico', ico)
# Lossless WebP of 12000 x 12000 whose prefix codes each hold one symbol, so
# the pixels take no bits at all
class Bits:
    def __init__(self): self.v = 0; self.n = 0
    def put(self, value, count): self.v |= value << self.n; self.n += count
    def bytes(self): return self.v.to_bytes((self.n + 7) // 8, 'little')
b = Bits()
b.put(12000 - 1, 14); b.put(12000 - 1, 14); b.put(0, 1); b.put(0, 3)
b.put(0, 1)  # no transform
b.put(0, 1)  # no colour cache
b.put(0, 1)  # no meta prefix codes
for _ in range(4):
    b.put(1, 1); b.put(0, 1); b.put(1, 1); b.put(255, 8)
b.put(1, 1); b.put(0, 1); b.put(0, 1); b.put(0, 1)
vp8l = b'\x2f' + b.bytes()
body = b'WEBP' + b'VP8L' + struct.pack('<I', len(vp8l)) + vp8l + b'\0' * (len(vp8l) % 2)
w('webp-12000x12000-no-bits.webp', b'RIFF' + struct.pack('<I', len(body)) + body)
