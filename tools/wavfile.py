"""Mono WAV files as numpy arrays: 32-bit float or 16-bit PCM, read by
walking the RIFF chunks (Python's wave module takes PCM only, and sox turns
non-finite floats into numbers, so neither can be used to check them)."""
import struct

import numpy as np


def read(path):
    """Returns (samples as float64, sample rate) of a mono WAV file."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError(f'{path}: not a WAV file')
    fmt = None
    offset = 12
    while offset + 8 <= len(data):
        chunk, size = struct.unpack_from('<4sI', data, offset)
        body = data[offset + 8:offset + 8 + size]
        if chunk == b'fmt ':
            fmt = struct.unpack_from('<HHIIHH', body)
        elif chunk == b'data':
            if fmt is None or fmt[1] != 1:
                raise ValueError(f'{path}: expected one channel before the data')
            code, _, rate, _, _, bits = fmt
            if code == 3 and bits == 32:
                return np.frombuffer(body, '<f4').astype(np.float64), rate
            if code == 1 and bits == 16:
                return np.frombuffer(body, '<i2') / 32768.0, rate
            raise ValueError(f'{path}: format {code} with {bits} bits is not read here')
        offset += 8 + size + (size & 1)
    raise ValueError(f'{path}: no data chunk')


def write(path, samples, rate):
    """Writes samples as a mono 32-bit float WAV file."""
    body = np.asarray(samples, '<f4').tobytes()
    fmt = struct.pack('<HHIIHH', 3, 1, rate, rate * 4, 4, 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(body)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        f.write(b'data' + struct.pack('<I', len(body)) + body)
