#!/usr/bin/env python3
"""Rate against distortion on recordings we did not make: speech from espeak-ng in two languages
and the desktop sound themes (Ogg Vorbis, decoded by sox). Each WAV is packed by quenby at
today's levels 0 to 3 and to the new targets (--size at the level-2 stream's size, and at the
level-3 stream's), converted back by quenby, and measured here: bits per sample, SNR, and
segmental SNR over 20 ms frames (errors floored at a twelfth of a step squared, silent frames
left out, each frame at least -10 dB, as nwa/signal_quality.cpp measures).

Usage: bench/rate_distortion.py QUENBY WORKDIR [OLD_QUENBY]
With OLD_QUENBY (an earlier build), effort 0's sizes are compared with the earlier effort 0."""
import glob, math, os, random, struct, subprocess, sys, wave

quenby, work = sys.argv[1], sys.argv[2]
old = sys.argv[3] if len(sys.argv) > 3 else None
os.makedirs(work, exist_ok=True)

def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def samples(path):
    with wave.open(path) as w:
        data = w.readframes(w.getnframes())
        return w.getnchannels(), w.getframerate(), list(struct.unpack('<%dh' % (len(data) // 2), data))

def quality(x, y, channels, rate):
    frame = max(1, rate // 50) * channels
    segs, sig, err = [], 0.0, 0.0
    for i in range(0, len(x), frame):
        s = sum(v * v for v in x[i:i + frame])
        e = sum((a - b) ** 2 for a, b in zip(x[i:i + frame], y[i:i + frame]))
        n = len(x[i:i + frame])
        sig += s; err += e
        if s > 0:
            segs.append(max(-10.0, 10 * math.log10(s / max(e, n / 12))))
    snr = 10 * math.log10(sig / max(err, len(x) / 12))
    return snr, sum(segs) / len(segs)

def pack(wav, tag, *options, binary=None):
    out = os.path.join(work, tag)
    os.makedirs(out, exist_ok=True)
    run(binary or quenby, 'pack', '-q', '-o', out, *options, wav)
    nwa = os.path.join(out, os.path.basename(wav)[:-4] + '.nwa')
    run(quenby, 'convert', '-q', '-o', out, nwa)
    return nwa, os.path.join(out, os.path.basename(wav))

def write_wav(path, channels, rate, pcm):
    with wave.open(path, 'wb') as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(struct.pack('<%dh' % len(pcm), *pcm))

sources = []
speech = {'en': 'The quick brown fox jumps over the lazy dog. A modder takes the voices out, '
                'records two lines again, and puts them back into the archive.',
          'de': 'Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich, '
                'und der Wind weht kalt vom Meer.'}
for lang, text in speech.items():
    wav = os.path.join(work, 'speech_%s.wav' % lang)
    run('espeak-ng', '-v', lang, '-w', wav, text)
    sources.append(('speech ' + lang + ' (22.05 kHz mono)', wav))
    # The same, dithered: no digital silence left, a +-1 step of noise on every sample.
    ch, rate, x = samples(wav)
    rnd = random.Random(1)
    write_wav(os.path.join(work, 'dithered_%s.wav' % lang), ch, rate,
              [max(-32768, min(32767, v + rnd.randint(-1, 1))) for v in x])
themes = sorted(glob.glob('/usr/share/sounds/freedesktop/stereo/*.oga')) + \
         sorted(glob.glob('/usr/share/sounds/Yaru/stereo/*.oga'))
music = os.path.join(work, 'themes.wav')
parts = []
for i, f in enumerate(themes):
    p = os.path.join(work, 'theme_%02d.wav' % i)
    run('sox', f, '-r', '44100', '-c', '2', '-b', '16', p)
    parts.append(p)
run('sox', *parts, music)
sources.append(('sound themes (44.1 kHz stereo, %d files)' % len(themes), music))

print('| recording | encoding | bits/sample | SNR | segmental SNR |')
print('|---|---|---|---|---|')
for name, wav in sources:
    ch, rate, x = samples(wav)
    sizes = {}
    rows = []
    for level in (3, 2, 1, 0):
        nwa, back = pack(wav, 'L%d' % level, '-l', str(level))
        sizes[level] = os.path.getsize(nwa)
        rows.append(('level %d' % level, nwa, back))
    for level in (2, 3):
        nwa, back = pack(wav, 'S%d' % level, '--size', str(sizes[level]))
        rows.append(('--size of level %d' % level, nwa, back))
    for label, nwa, back in rows:
        snr, seg = quality(x, samples(back)[2], ch, rate)
        print('| %s | %s | %.3f | %.2f dB | %.2f dB |' % (
            name, label, os.path.getsize(nwa) * 8 / len(x), snr, seg))

print()
print('| recording | effort 0, runs | no runs | earlier effort 0, runs | SNR |')
print('|---|---|---|---|---|')
for name, wav in [('dithered speech en', os.path.join(work, 'dithered_en.wav')),
                  ('dithered speech de', os.path.join(work, 'dithered_de.wav')),
                  ('sound themes (decoded Vorbis)', music)]:
    ch, rate, x = samples(wav)
    a, back = pack(wav, 'E0', '--effort', '0')
    b, _ = pack(wav, 'E0n', '--effort', '0', '--no-run-length')
    snr, _ = quality(x, samples(back)[2], ch, rate)
    earlier = '-'
    if old:
        c, _ = pack(wav, 'E0old', '--effort', '0', binary=old)
        earlier = '%d (new %.3f)' % (os.path.getsize(c), os.path.getsize(a) / os.path.getsize(c))
    print('| %s | %d | %d | %s | %.2f dB |' % (name, os.path.getsize(a), os.path.getsize(b),
                                             earlier, snr))
