// Definition benchmark: frames read through a definition, leaves and all, against the
// compiled-in decoder. Usage: bench_definition KSY [frames] [runs]
#include "beacondecoder.h"
#include "benchutil.h"
#include "ksdefinition.h"
#include "ksreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_definition KSY [frames] [runs]\n");
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const KsLoad load = loadKsDefinition(file.readAll());
    if (!load.definition) {
        std::fprintf(stderr, "%s\n", qPrintable(load.error));
        return 1;
    }
    const int frames = args.size() > 2 ? args[2].toInt() : 100000;
    const int runs = args.size() > 3 ? args[3].toInt() : 3;
    // The fixed seed makes the same frames in each process, so figures from separate runs can be
    // compared.
    QRandomGenerator rng(1);
    std::vector<QByteArray> input;
    // The timed loops take these thousand frames in turn, frame 1000 being input[0] again, so
    // making input costs them nothing.
    for (int i = 0; i < 1000; ++i) {
        QByteArray f(int(BeaconFrameSize), Qt::Uninitialized);
        for (char &c : f)
            c = static_cast<char>(rng.bounded(256));
        input.push_back(f);
    }
    std::vector<double> readOnly, definition, compiled;
    std::size_t leaves = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        std::size_t read = 0;
        for (int i = 0; i < frames; ++i)
            read += readKs(*load.definition, input[std::size_t(i) % input.size()]).ok() ? 1 : 0;
        // Using read here gives the loop's work a visible result; it adds 1 ms only when not one
        // frame could be read.
        readOnly.push_back(double(t.nsecsElapsed()) / 1e6 + (read == 0 ? 1 : 0));
        t.restart();
        for (int i = 0; i < frames; ++i) {
            // The frame is read again, so this figure holds both steps, and its excess over the
            // read-only one is roughly the cost of ksLeaves. A frame that fails to read adds no
            // leaves.
            const KsRead r = readKs(*load.definition, input[std::size_t(i) % input.size()]);
            leaves += r.ok() ? ksLeaves(*r.root).size() : 0;
        }
        definition.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        double sum = 0;
        for (int i = 0; i < frames; ++i) {
            const QByteArray &f = input[std::size_t(i) % input.size()];
            const BeaconRecord rec = decodeBeacon(
                BeaconFrame(reinterpret_cast<const std::uint8_t *>(f.constData()), BeaconFrameSize),
                QString());
            sum += rec.values[1];
        }
        // As with read above, the comparison only makes the decoded values count for something.
        compiled.push_back(double(t.nsecsElapsed()) / 1e6 + (sum == 0.5 ? 1 : 0));
    }
    std::printf("frames                %d\n", frames);
    // Milliseconds become microseconds a frame: 250 ms over 100000 frames is 250 * 1000 / 100000 =
    // 2.5 us.
    std::printf("read only ms          %.0f (median of %d, %.2f us a frame)\n", median(readOnly),
                runs, median(readOnly) * 1000 / frames);
    std::printf("read and leaves ms    %.0f (median of %d, %.2f us a frame)\n", median(definition),
                runs, median(definition) * 1000 / frames);
    std::printf("compiled decoder ms   %.0f (median of %d)\n", median(compiled), runs);
    // leaves adds up over the runs, which read the same frames, so the division gives the count
    // for one run.
    std::printf("leaves read           %zu\n", leaves / std::size_t(runs));
    return 0;
}
