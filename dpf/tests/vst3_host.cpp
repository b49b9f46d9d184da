/* The tests' VST3 walk: COM-style objects of the host's own (parameter
 * changes and their queues) and the calls in the order a host makes them. */
#include "vst3_host.h"

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <algorithm>
#include <cstring>

#include "library.h"

namespace {

/* One parameter's points in a block. */
struct value_queue {
    // Must stay the first member: a VST3 object pointer points to a vtable pointer, so the address
    // of this struct is itself the object handle that the plug-in receives and passes back as
    // self.
    const v3_param_value_queue_cpp *vtable;
    uint32_t id;
    // Pairs of frame offset within the block and normalised value, in the order in which the
    // caller gave the changes.
    std::vector<std::pair<int32_t, double>> points;
};

/* The block's queues, one per parameter that changes in it. */
struct param_changes {
    const v3_param_changes_cpp *vtable;
    // Held by value, and changes_data hands out addresses of the elements, so the vector must not
    // grow once the plug-in has been given this object.
    std::vector<value_queue> queues;
};

v3_result V3_API no_interface(void *, const v3_tuid, void **iface)
{
    *iface = nullptr;
    return V3_NO_INTERFACE;
}

// Serves as both ref and unref. The objects are locals of vst3_process_block and end with it, so
// the count is a constant and no unref from the plug-in frees anything.
uint32_t V3_API one_ref(void *)
{
    return 1;
}

v3_param_id V3_API queue_id(void *self)
{
    return static_cast<value_queue *>(self)->id;
}

int32_t V3_API queue_count(void *self)
{
    return static_cast<int32_t>(static_cast<value_queue *>(self)->points.size());
}

v3_result V3_API queue_point(void *self, int32_t index, int32_t *offset, double *value)
{
    const auto &points = static_cast<value_queue *>(self)->points;
    // The sign is tested first because the cast to size_t would turn -1 into a huge number; an
    // index equal to the size is refused as well.
    if (index < 0 || static_cast<size_t>(index) >= points.size())
        return V3_INVALID_ARG;
    *offset = points[index].first;
    *value = points[index].second;
    return V3_OK;
}

// The plug-in may only read a queue; the points come solely from vst3_process_block.
v3_result V3_API queue_add(void *, int32_t, double, int32_t *)
{
    return V3_NOT_IMPLEMENTED;
}

int32_t V3_API changes_count(void *self)
{
    return static_cast<int32_t>(static_cast<param_changes *>(self)->queues.size());
}

v3_param_value_queue **V3_API changes_data(void *self, int32_t index)
{
    auto &queues = static_cast<param_changes *>(self)->queues;
    if (index < 0 || static_cast<size_t>(index) >= queues.size())
        return nullptr;
    // The element's address works as the interface pointer because its vtable pointer comes first;
    // queue_id, queue_count and queue_point cast it back to value_queue.
    return reinterpret_cast<v3_param_value_queue **>(&queues[index]);
}

// Null tells the plug-in that it gets no queue to write to, so parameter changes it wants to
// report are dropped and the output list stays empty.
v3_param_value_queue **V3_API changes_add(void *, v3_param_id *, int32_t *)
{
    return nullptr;
}

v3_param_value_queue_cpp make_queue_vtable()
{
    v3_param_value_queue_cpp v{};
    v.query_interface = no_interface;
    v.ref = one_ref;
    v.unref = one_ref;
    v.queue.get_param_id = queue_id;
    v.queue.get_point_count = queue_count;
    v.queue.get_point = queue_point;
    v.queue.add_point = queue_add;
    return v;
}

v3_param_changes_cpp make_changes_vtable()
{
    v3_param_changes_cpp v{};
    v.query_interface = no_interface;
    v.ref = one_ref;
    v.unref = one_ref;
    v.changes.get_param_count = changes_count;
    v.changes.get_param_data = changes_data;
    v.changes.add_param_data = changes_add;
    return v;
}

// One table of each kind serves every queue and change list; the objects hold only its address, so
// the tables must outlive any process call.
const v3_param_value_queue_cpp QUEUE_VTABLE = make_queue_vtable();
const v3_param_changes_cpp CHANGES_VTABLE = make_changes_vtable();

v3_plugin_factory **factory_of(const vst3_module &module)
{
    return static_cast<v3_plugin_factory **>(module.factory);
}

/* A created, initialised component of the first class; null on failure. */
v3_component **create_component(const vst3_module &module)
{
    v3_plugin_factory **factory = factory_of(module);
    v3_class_info info{};
    if (v3_cpp_obj(factory)->get_class_info(factory, 0, &info) != V3_OK)
        return nullptr;
    void *instance = nullptr;
    // Success hands over one reference, which release_component gives back later, or the failure
    // path below does at once.
    if (v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid, &instance) != V3_OK)
        return nullptr;
    auto **component = static_cast<v3_component **>(instance);
    // The component gets no host context, so it has to initialise with null. If it refuses, only
    // the reference is dropped, since terminate is the counterpart of a successful initialize.
    if (v3_cpp_obj_initialize(component, nullptr) != V3_OK) {
        v3_cpp_obj_unref(component);
        return nullptr;
    }
    return component;
}

// Undoes create_component in reverse: terminate answers initialize, then unref gives up the
// reference from create_instance. The pointer is dead afterwards.
void release_component(v3_component **component)
{
    v3_cpp_obj_terminate(component);
    v3_cpp_obj_unref(component);
}

// Asks the component itself for its controller, so a plug-in that keeps the controller in a
// separate class yields null here. A non-null result carries its own reference, which the caller
// must unref before releasing the component.
v3_edit_controller **controller_of(v3_component **component)
{
    v3_edit_controller **controller = nullptr;
    if (v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) != V3_OK)
        return nullptr;
    return controller;
}

// Good enough for ASCII titles, not a real conversion: 77 is copied as 'M', while 233 (e acute)
// becomes '?'. The text must end in a zero unit.
std::string utf8(const int16_t *text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += static_cast<char>(*text < 128 ? *text : '?');
    return out;
}

}  // namespace

// A failure after the load leaves the handle in module, so the caller still has to call
// vst3_close, as the tests' loaded_vst3 does in its destructor.
bool vst3_open(vst3_module &module, const std::string &binary, std::string &error)
{
    module.handle = library_load(binary);
    if (module.handle == nullptr) {
        error = "cannot load " + binary;
        return false;
    }
#ifdef _WIN32
    auto entry = reinterpret_cast<bool (*)()>(library_symbol(module.handle, "InitDll"));
    const bool entered = entry != nullptr && entry();
#else
    auto entry = reinterpret_cast<bool (*)(void *)>(library_symbol(module.handle, "ModuleEntry"));
    // On Linux the entry takes the handle from dlopen, whereas InitDll takes nothing. An absent
    // entry counts as a failure, just like one that returns false.
    const bool entered = entry != nullptr && entry(module.handle);
#endif
    auto get_factory = reinterpret_cast<void *(V3_API *)()>(library_symbol(module.handle, "GetPluginFactory"));
    if (!entered || get_factory == nullptr) {
        error = binary + ": no module entry or no GetPluginFactory";
        return false;
    }
    // Called only after the module entry has succeeded, since the entry sets up what the factory
    // may depend on.
    module.factory = get_factory();
    if (module.factory == nullptr) {
        error = binary + ": GetPluginFactory gave no factory";
        return false;
    }
    return true;
}

void vst3_close(vst3_module &module)
{
    // The factory's code lies in the binary, so its reference goes before the module exit, and the
    // unload comes last.
    if (module.factory != nullptr)
        v3_cpp_obj_unref(factory_of(module));
    if (module.handle != nullptr) {
#ifdef _WIN32
        auto exit = reinterpret_cast<bool (*)()>(library_symbol(module.handle, "ExitDll"));
#else
        auto exit = reinterpret_cast<bool (*)()>(library_symbol(module.handle, "ModuleExit"));
#endif
        if (exit != nullptr)
            exit();
        library_unload(module.handle);
    }
    // Clearing both pointers makes a second close do nothing.
    module = {};
}

// Parameters are appended, so description should come in fresh. A bus that the component does not
// report leaves its channel count as it was, 0 by default.
bool vst3_describe(const vst3_module &module, vst3_description &description, std::string &error)
{
    v3_plugin_factory **factory = factory_of(module);
    if (v3_cpp_obj(factory)->num_classes(factory) < 1) {
        error = "the factory lists no class";
        return false;
    }
    v3_class_info info{};
    v3_cpp_obj(factory)->get_class_info(factory, 0, &info);
    description.name = info.name;
    description.category = info.category;
    v3_component **component = create_component(module);
    if (component == nullptr) {
        error = "the factory did not create an initialised component";
        return false;
    }
    v3_bus_info bus{};
    if (v3_cpp_obj(component)->get_bus_info(component, V3_AUDIO, V3_INPUT, 0, &bus) == V3_OK)
        description.inputs = bus.channel_count;
    if (v3_cpp_obj(component)->get_bus_info(component, V3_AUDIO, V3_OUTPUT, 0, &bus) == V3_OK)
        description.outputs = bus.channel_count;
    if (v3_edit_controller **controller = controller_of(component)) {
        for (int32_t i = 0, n = v3_cpp_obj(controller)->get_parameter_count(controller); i < n; ++i) {
            v3_param_info param{};
            v3_cpp_obj(controller)->get_parameter_info(controller, i, &param);
            // Title and id are pushed together, so parameters[i] and parameter_ids[i] belong to
            // the same parameter, in the controller's index order.
            description.parameters.push_back(utf8(param.title));
            description.parameter_ids.push_back(param.param_id);
        }
        v3_cpp_obj_unref(controller);
    }
    release_component(component);
    return true;
}

namespace {

/* One of the edit controller's conversions of a parameter's value, on a
 * component made for it; -1 when there is none. */
double convert(const vst3_module &module, uint32_t id, double value, bool to_plain)
{
    // A new component for every conversion keeps the call independent of any running session, at
    // the price of a full create and release each time.
    v3_component **component = create_component(module);
    if (component == nullptr)
        return -1.0;
    // Normalised values run from 0 to 1, so -1 cannot be mistaken for one when the component or
    // its controller is missing.
    double converted = -1.0;
    if (v3_edit_controller **controller = controller_of(component)) {
        v3_edit_controller *c = v3_cpp_obj(controller);
        converted = to_plain ? c->normalised_parameter_to_plain(controller, id, value)
                             : c->plain_parameter_to_normalised(controller, id, value);
        v3_cpp_obj_unref(controller);
    }
    release_component(component);
    return converted;
}

}  // namespace

double vst3_to_plain(const vst3_module &module, uint32_t id, double normalised)
{
    return convert(module, id, normalised, true);
}

double vst3_to_normalised(const vst3_module &module, uint32_t id, double plain)
{
    return convert(module, id, plain, false);
}

bool vst3_start(const vst3_module &module, double rate, uint32_t channels, uint32_t max_block, vst3_session &session,
                std::string &error)
{
    // Emptied first, so that vst3_stop finds nothing to release when the start fails before the
    // pointers are stored.
    session = {};
    session.channels = channels;
    auto **component = create_component(module);
    if (component == nullptr) {
        error = "no component";
        return false;
    }
    v3_audio_processor **processor = nullptr;
    if (v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK) {
        error = "the component has no audio processor";
        release_component(component);
        return false;
    }
    // Stored before the setup, so that after a failed setup_processing the caller can still
    // release both through vst3_stop, as vst3_process_whole does.
    session.component = component;
    session.processor = processor;
    v3_speaker_arrangement arrangement = channels == 2 ? (V3_SPEAKER_L | V3_SPEAKER_R) : V3_SPEAKER_M;
    // One input and one output bus share the same arrangement. Bus layout and setup both have to
    // come before set_active, because VST3 allows them only while the component is inactive.
    v3_cpp_obj(processor)->set_bus_arrangements(processor, &arrangement, 1, &arrangement, 1);
    v3_process_setup setup{V3_OFFLINE, V3_SAMPLE_32, static_cast<int32_t>(max_block), rate};
    if (v3_cpp_obj(processor)->setup_processing(processor, &setup) != V3_OK) {
        error = "setup_processing failed";
        return false;
    }
    // Activation comes before processing starts; vst3_stop takes the two back in the opposite
    // order.
    v3_cpp_obj(component)->set_active(component, 1);
    v3_cpp_obj(processor)->set_processing(processor, 1);
    return true;
}

bool vst3_process_block(const vst3_session &session, float *const *in, float *const *out, uint32_t frames,
                        const std::vector<vst3_change> &changes)
{
    auto **processor = static_cast<v3_audio_processor **>(session.processor);
    v3_audio_bus_buffers in_bus{}, out_bus{};
    in_bus.num_channels = out_bus.num_channels = static_cast<int32_t>(session.channels);
    // The casts drop only the constness of the pointer array, which the interface's struct does
    // not carry; the samples were writable already.
    in_bus.channel_buffers_32 = const_cast<float **>(in);
    out_bus.channel_buffers_32 = const_cast<float **>(out);
    param_changes block_changes{&CHANGES_VTABLE, {}};
    param_changes output_changes{&CHANGES_VTABLE, {}};
    // Gathers the changes by parameter: for ids 0, 1, 0 at frames 0, 0, 5 there are two queues,
    // and that of id 0 holds the points at 0 and 5. Points are not sorted, so the caller must give
    // them by rising frame.
    for (const vst3_change &change : changes) {
        auto queue = std::find_if(block_changes.queues.begin(), block_changes.queues.end(),
                                  [&](const value_queue &q) { return q.id == change.id; });
        if (queue == block_changes.queues.end()) {
            block_changes.queues.push_back({&QUEUE_VTABLE, change.id, {}});
            // push_back may move the elements and invalidate the iterator, so it is taken anew
            // from the end.
            queue = block_changes.queues.end() - 1;
        }
        queue->points.emplace_back(static_cast<int32_t>(change.frame), change.normalised);
    }
    // Zeroed first, so every member not set below reaches the plug-in as null or 0.
    v3_process_data data{};
    data.process_mode = V3_OFFLINE;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = static_cast<int32_t>(frames);
    data.num_input_buses = data.num_output_buses = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
    data.input_params = reinterpret_cast<v3_param_changes **>(&block_changes);
    data.output_params = reinterpret_cast<v3_param_changes **>(&output_changes);
    return v3_cpp_obj(processor)->process(processor, &data) == V3_OK;
}

void vst3_stop(vst3_session &session)
{
    auto **component = static_cast<v3_component **>(session.component);
    auto **processor = static_cast<v3_audio_processor **>(session.processor);
    if (processor != nullptr) {
        v3_cpp_obj(processor)->set_processing(processor, 0);
        v3_cpp_obj(component)->set_active(component, 0);
        // The processor has a reference of its own from query_interface, separate from the
        // component's, and it is dropped before the component is terminated.
        v3_cpp_obj_unref(processor);
    }
    if (component != nullptr)
        release_component(component);
    session = {};
}

std::vector<float> vst3_process_whole(const vst3_module &module, double rate, uint32_t channels,
                                      const std::vector<float> &input, uint32_t block,
                                      const std::vector<vst3_change> &changes, std::string &error)
{
    // The fill of -3 lies outside the usual sample range, so frames that were never processed
    // stand out; after a failed start the whole result consists of it.
    std::vector<float> output(input.size(), -3.0f);
    vst3_session session;
    if (!vst3_start(module, rate, channels, block, session, error)) {
        vst3_stop(session);
        return output;
    }
    // Two slots each, so channels must be 1 or 2; a slot that is not used keeps a null pointer.
    std::vector<float> in[2], out[2];
    float *in_ptr[2] = {nullptr, nullptr}, *out_ptr[2] = {nullptr, nullptr};
    for (uint32_t c = 0; c < channels; ++c) {
        in[c].resize(block);
        out[c].resize(block);
        in_ptr[c] = in[c].data();
        out_ptr[c] = out[c].data();
    }
    const size_t frames = input.size() / channels;
    size_t next = 0;
    std::vector<vst3_change> block_changes;
    for (size_t at = 0; at < frames; at += block) {
        // The last block may be shorter: 6000 frames in blocks of 512 make eleven full ones and a
        // last one of 368.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, frames - at));
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < n; ++i)
                in[c][i] = input[(at + i) * channels + c];
        block_changes.clear();
        // Needs changes sorted by frame, since next only moves forward and hands out each change
        // once. With blocks of 512, a change at 700 goes to the block starting at 512 with offset
        // 188; one at or past the signal's end is not sent.
        for (; next < changes.size() && changes[next].frame < at + n; ++next)
            block_changes.push_back({changes[next].frame - at, changes[next].id, changes[next].normalised});
        // A failed block sets error but does not stop the run, so the caller must look at error
        // and not only at the samples. It is never cleared here and should come in empty.
        if (!vst3_process_block(session, in_ptr, out_ptr, n, block_changes))
            error = "process failed";
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < n; ++i)
                output[(at + i) * channels + c] = out[c][i];
    }
    vst3_stop(session);
    return output;
}
