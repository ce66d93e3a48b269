/* Plug-ins for the effect host tests: two stereo gains with names the catalogue cleans
   when they ship with the program, and a mono one-sample delay that has no activate and
   gives wrong output when run in place. */
#include <ladspa.h>
#include <stdlib.h>
#include <string.h>

/* Instance state shared by both kinds of plug-in. The gains use all five port slots in the order
   of kGainKinds; the delay uses slots 0 and 1, plus last, which carries one sample from one run to
   the next. */
typedef struct {
    LADSPA_Data* ports[5];
    LADSPA_Data last;
} Gain;

static LADSPA_Handle Instantiate(const LADSPA_Descriptor* d, unsigned long rate)
{
    (void)d;
    (void)rate;
    /* Zeroed memory makes last start at 0, so the first sample the delay puts out is silence. */
    return calloc(1, sizeof(Gain));
}

/* Keeps the host's pointer without copying data, so the buffer must still exist when run is
   called. The index must be below the descriptor's PortCount. */
static void Connect(LADSPA_Handle h, unsigned long port, LADSPA_Data* data) { ((Gain*)h)->ports[port] = data; }

static void RunGain(LADSPA_Handle h, unsigned long frames)
{
    Gain* g = (Gain*)h;
    /* Read once per run, so a block has one constant gain even if the control changes meanwhile. */
    const LADSPA_Data gain = *g->ports[0];
    for (unsigned long i = 0; i < frames; ++i) {
        g->ports[2][i] = g->ports[1][i] * gain;
        g->ports[4][i] = g->ports[3][i] * gain;
    }
}

static void Nothing(LADSPA_Handle h) { (void)h; }

/* out[i] = in[i - 1]: run in place, each output overwrites the input the next one needs. */
static void RunDelay(LADSPA_Handle h, unsigned long frames)
{
    Gain* g = (Gain*)h;
    const LADSPA_Data* in = g->ports[0];
    LADSPA_Data* out = g->ports[1];
    if (frames == 0) return;
    /* Taken before any output is written, so last is right even when both ports share a buffer.
       With last 0 and input 1, 2, 3, separate buffers give 0, 1, 2; a shared one gives 0, 0, 0.
       Both leave last at 3. */
    const LADSPA_Data tail = in[frames - 1];
    out[0] = g->last;
    for (unsigned long i = 1; i < frames; ++i) out[i] = in[i - 1];
    g->last = tail;
}

static void Cleanup(LADSPA_Handle h) { free(h); }

/* Kinds, names and hints are parallel arrays indexed by port number, and RunGain relies on the
   same order. */
static const LADSPA_PortDescriptor kGainKinds[] = {
    LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL, LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO, LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
    LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO, LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO};
static const char* const kGainNames[] = {"Gain", "In L", "Out L", "In R", "Out R"};
static const LADSPA_PortRangeHint kGainHints[] = {
    {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_1, 0.0f, 4.0f}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}};

static const LADSPA_PortDescriptor kDelayKinds[] = {LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,
                                                    LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO};
static const char* const kDelayNames[] = {"In", "Out"};
static const LADSPA_PortRangeHint kDelayHints[] = {{0, 0, 0}, {0, 0, 0}};

static LADSPA_Descriptor Gain_(unsigned long id, const char* label, const char* name)
{
    LADSPA_Descriptor d;
    /* Members not set below stay zero or null, so the gains claim no special properties and offer
       no deactivate. */
    memset(&d, 0, sizeof d);
    d.UniqueID = id;
    d.Label = label;
    d.Name = name;
    d.Maker = "VelmorPC tests";
    d.Copyright = "None";
    d.PortCount = 5;
    d.PortDescriptors = kGainKinds;
    d.PortNames = kGainNames;
    d.PortRangeHints = kGainHints;
    d.instantiate = Instantiate;
    d.connect_port = Connect;
    d.activate = Nothing;
    d.run = RunGain;
    d.cleanup = Cleanup;
    return d;
}

__attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index)
{
    static LADSPA_Descriptor descriptors[3];
    static int made = 0;
    if (!made) {
        descriptors[0] = Gain_(990001, "bc_flanger", "Blue Cat Stereo Flanger");
        descriptors[1] = Gain_(990002, "bc_chorus", "Blue Cat Chorus (Stereo)");
        LADSPA_Descriptor* d = &descriptors[2];
        /* Leaves activate null, which a host has to test for before calling it. */
        memset(d, 0, sizeof *d);
        d->UniqueID = 990003;
        d->Label = "one_sample_delay";
        d->Name = "One Sample Delay";
        d->Maker = "VelmorPC tests";
        d->Copyright = "None";
        d->Properties = LADSPA_PROPERTY_INPLACE_BROKEN;
        d->PortCount = 2;
        d->PortDescriptors = kDelayKinds;
        d->PortNames = kDelayNames;
        d->PortRangeHints = kDelayHints;
        d->instantiate = Instantiate;
        d->connect_port = Connect;
        d->run = RunDelay;
        d->cleanup = Cleanup;
        made = 1;
    }
    /* A null result past the last index is how a LADSPA host learns that the list has ended. */
    return index < 3 ? &descriptors[index] : NULL;
}
