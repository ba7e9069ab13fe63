// A satellite's frames through its definition on one thread, stage by stage: the fields read
// (the compiled program), each frame's own part of its JSON line made (as the reader's
// threads make it), and the lines written, each frame's time in nanoseconds. One thread's work is
// what the reader's threads share out, so this is the cost bench_cli's --definition runs divide by
// their threads, without their noise. Usage: bench_satellite KSY LOG [frames] [runs]
#include "benchutil.h"
#include "satellite.h"
#include "satelliteoutputs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <vector>

namespace {

// The data blocks of a KISS log after their type bytes, unescaped; reception times left out.
std::vector<QByteArray> logFrames(const QByteArray &log, std::size_t most)
{
    std::vector<QByteArray> out;
    for (QByteArray block : log.split('\xC0')) {
        if (out.size() == most)
            break;
        if (block.size() < 2 || (block[0] & 0x0F) != 0)
            continue;
        block.remove(0, 1);
        block.replace("\xDB\xDC", "\xC0").replace("\xDB\xDD", "\xDB");
        if (block.size() >= 19 && block[10] == ' ' && block[13] == ':')
            continue;
        out.push_back(block);
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_satellite KSY LOG [frames] [runs]\n");
        return 2;
    }
    const Satellite::Load load = Satellite::fromFile(args[1]);
    if (!load.satellite) {
        std::fprintf(stderr, "%s\n", qPrintable(load.error));
        return 1;
    }
    const Satellite &satellite = *load.satellite;
    QFile file(args[2]);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const std::size_t most = args.size() > 3 ? args[3].toULongLong() : 200000;
    const int runs = args.size() > 4 ? args[4].toInt() : 5;
    const std::vector<QByteArray> frames = logFrames(file.readAll(), most);
    if (frames.empty())
        return 1;

    SatelliteFields fields;
    Satellite::Scratch scratch;
    SatelliteWriter writer(satellite, SatelliteWriter::Format::JsonLines);
    const SatelliteLineMaker &maker = satellite.lineMaker(SatelliteLineMaker::Format::JsonLines);
    QByteArray out;
    std::size_t read = 0;
    const auto span = [](const QByteArray &f) {
        return std::span(reinterpret_cast<const std::uint8_t *>(f.constData()),
                         static_cast<std::size_t>(f.size()));
    };
    // Each stage does the ones before it too; its own cost is the difference.
    std::vector<double> stages[3];
    for (int run = 0; run < runs; ++run)
        for (int stage = 0; stage < 3; ++stage) {
            QElapsedTimer t;
            t.start();
            read = 0;
            for (const QByteArray &f : frames) {
                if (!satellite.readFields(span(f), fields, scratch))
                    continue;
                ++read;
                if (stage >= 1)
                    fields.makeLine(maker, span(f));
                if (stage == 2) {
                    SatelliteFrame frame;
                    frame.number = read;
                    frame.source = args[2];
                    frame.raw = f;
                    frame.fields = &fields;
                    writer.append(frame, out);
                    if (out.size() > (1 << 20))
                        out.clear();
                }
            }
            stages[stage].push_back(double(t.nsecsElapsed()) / double(frames.size()));
        }
    const double readNs = median(stages[0]);
    const double textsNs = median(stages[1]);
    const double jsonNs = median(stages[2]);
    std::printf("frames %zu (%zu of the definition), %zu fields, median of %d runs\n",
                frames.size(), read, satellite.fields().size(), runs);
    std::printf("fields read        %7.0f ns a frame\n", readNs);
    std::printf("lines' parts made  %7.0f ns a frame\n", textsNs - readNs);
    std::printf("lines written      %7.0f ns a frame\n", jsonNs - textsNs);
    std::printf("all                %7.0f ns a frame\n", jsonNs);
    return 0;
}
