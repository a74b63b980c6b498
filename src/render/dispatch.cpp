// The four fill dispatchers the render calls: thin entries over the table.
#include "render/fill.h"

namespace quoll::render {

bool force_generic_writing = false;

namespace {

// The routine the table gives for the job, or nullptr.
FillFn chosen(bool shaped, bool mapped, FillJob &job, int key) {
    const QuollData *d = ctx();
    if (!d || !job.im) return nullptr;
    return select_fill(*d, d->render_type, key, shaped, mapped, job,
                       force_generic_writing ? Writing::Generic : Writing::Auto);
}

bool dispatch(bool shaped, bool mapped, FillJob &job, int key) {
    const FillFn f = chosen(shaped, mapped, job, key);
    if (!f) return false;
    f(job);
    return true;
}

}  // namespace

FillFn image_fill(FillJob &job, int key, bool shaped) {
    return chosen(shaped, job.im && job.im->map != nullptr, job, key);
}

bool fill_unshaped(FillJob &job, int key) { return dispatch(false, false, job, key); }
bool fill_unshaped_mapped(FillJob &job, int key) { return dispatch(false, true, job, key); }
bool fill_shaped(FillJob &job, int key) { return dispatch(true, false, job, key); }
bool fill_shaped_mapped(FillJob &job, int key) { return dispatch(true, true, job, key); }

}  // namespace quoll::render
