// The kit's effect units (DSP) and their connections. The network the queries walk:
// a group's head unit takes the last unit of its chain as input (or its child groups'
// heads without a chain), each chain unit the one before it (the first one the child
// groups' heads), and a head unit outputs into its parent's head (the master's into
// the sound card).

#include "Modules/Audio/kit/KitInternal.h"

#include "Modules/Audio/kit/KitMixer_local.h"

#include <algorithm>
#include <cmath>

using namespace audiokit;

namespace
{
    // Rebuilds the input list from the group layout on each call, so no stored links can go stale
    // when a chain changes. With a chain [A, B], the head's input is B, B's input is A, and A's
    // inputs are the heads of the child groups. The caller must hold the lock, since the chain,
    // the children and the extra inputs are all walked here.
    void KitDSPInputs(KitDSP* dsp, Vector<KitDSP*>& out)
    {
        out.clear();
        KitGroup* group = dsp->group;
        if (group != nullptr)
        {
            const auto& chain = group->chain;
            if (dsp->kind == KitDSP::kGroupHead)
            {
                if (!chain.empty())
                    out.push_back(chain.back());
                else
                {
                    for (KitGroup* child : group->children)
                        out.push_back(&child->head);
                }
            }
            else
            {
                auto at = std::find(chain.begin(), chain.end(), dsp);
                if (at != chain.end() && at != chain.begin())
                    out.push_back(*(at - 1));
                else if (at == chain.begin())
                {
                    for (KitGroup* child : group->children)
                        out.push_back(&child->head);
                }
            }
        }
        else if (dsp->kind == KitDSP::kSoundcard && dsp->system->master != nullptr)
            out.push_back(&dsp->system->master->head);
        // Inputs added by addInput come after those of the network, so they don't shift the
        // indices of the latter. A unit added twice is listed twice.
        for (KitDSP* extra : dsp->extraInputs)
            out.push_back(extra);
    }

    // The reverse walk of KitDSPInputs, with at most one result. It gives null for the sound card,
    // for a unit outside any group and for one its group's chain doesn't hold. Links made by
    // addInput are not reported from this side.
    KitDSP* KitDSPOutput(KitDSP* dsp)
    {
        KitGroup* group = dsp->group;
        if (group == nullptr)
            return nullptr;
        if (dsp->kind == KitDSP::kGroupHead)
            return group->parent != nullptr ? &group->parent->head : &dsp->system->soundcard;
        const auto& chain = group->chain;
        auto at = std::find(chain.begin(), chain.end(), dsp);
        if (at == chain.end())
            return nullptr;
        // With a chain [A, B], A outputs into B, and B, being last, into the group's own head.
        return at + 1 != chain.end() ? *(at + 1) : &group->head;
    }
}

FMOD_RESULT FMOD::DSP::release()
{
    KitDSP* self = Impl(this);
    // Heads and the sound card are members of their group and system rather than units of their
    // own, so they can't be released one by one.
    if (self->kind == KitDSP::kGroupHead || self->kind == KitDSP::kSoundcard)
        return FMOD_ERR_INVALID_HANDLE;
    QUARN_KIT_LOCK_OF(self);
    ReleaseDSPNow(self);
    return FMOD_OK;
}

// No connection object exists for inputs: inputconnection is set to null even on success. The
// input pointer is cleared before the index is checked, so a bad index leaves null behind.
FMOD_RESULT FMOD::DSP::getInput(int index, DSP** input, DSPConnection** inputconnection)
{
    KitDSP* self = Impl(this);
    if (inputconnection != nullptr)
        *inputconnection = nullptr;
    if (input == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *input = nullptr;
    QUARN_KIT_LOCK_OF(self);
    Vector<KitDSP*> inputs;
    KitDSPInputs(self, inputs);
    // The negative test has to come first, because the cast would turn -1 into a huge size.
    if (index < 0 || size_t(index) >= inputs.size())
        return FMOD_ERR_INVALID_PARAM;
    *input = inputs[size_t(index)];
    return FMOD_OK;
}

// Either result pointer may be null, but not both. As a unit has one output at most, index 0 is
// the only one accepted.
FMOD_RESULT FMOD::DSP::getOutput(int index, DSP** output, DSPConnection** outputconnection)
{
    KitDSP* self = Impl(this);
    if (outputconnection != nullptr)
        *outputconnection = nullptr;
    if (output == nullptr && outputconnection == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (output != nullptr)
        *output = nullptr;
    QUARN_KIT_LOCK_OF(self);
    KitDSP* out = KitDSPOutput(self);
    if (index != 0 || out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (output != nullptr)
        *output = out;
    if (outputconnection != nullptr)
    {
        // The connection is a member of the unit: repeated calls return the same pointer, and it
        // lives only as long as the unit. The owner must be set before it is handed out, because
        // setMix finds the unit through it.
        self->outputConnection.owner = self;
        *outputconnection = &self->outputConnection;
    }
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::getNumInputs(int* numinputs)
{
    KitDSP* self = Impl(this);
    if (numinputs == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    Vector<KitDSP*> inputs;
    KitDSPInputs(self, inputs);
    *numinputs = int(inputs.size());
    return FMOD_OK;
}

// Records the target as an extra input of this unit and leaves the group chains alone. Only a
// direct link to itself is refused; duplicates are kept, and connection comes back null.
FMOD_RESULT FMOD::DSP::addInput(DSP* target, DSPConnection** connection)
{
    KitDSP* self = Impl(this);
    if (connection != nullptr)
        *connection = nullptr;
    if (target == nullptr || target == this)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    self->extraInputs.push_back(Impl(target));
    return FMOD_OK;
}

// With inputs set, only links made by addInput are dropped; inputs that follow from the chain or
// the child groups remain. With outputs set, the unit leaves its chain and every extra-input list
// that names it.
FMOD_RESULT FMOD::DSP::disconnectAll(bool inputs, bool outputs)
{
    KitDSP* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    if (inputs)
        self->extraInputs.clear();
    if (outputs)
    {
        // Heads and the sound card are skipped because remove() refuses them. The lock is already
        // held here and remove() takes it again, so it has to be re-entrant.
        if (self->kind == KitDSP::kCustom || self->kind == KitDSP::kByType)
            remove();
        // Erases all entries for this unit, so one added several times to the same target is gone
        // after one pass.
        auto drop = [self](KitDSP* other) {
            auto& list = other->extraInputs;
            list.erase(std::remove(list.begin(), list.end(), self), list.end());
        };
        // Extra inputs are stored on the receiving side only, so each possible receiver is
        // searched: the system's units, the group heads and the sound card.
        for (KitDSP* other : self->system->dsps)
            drop(other);
        for (KitGroup* group : self->system->groups)
            drop(&group->head);
        drop(&self->system->soundcard);
    }
    return FMOD_OK;
}

// Takes the unit out of its group chain and its channel chain without freeing it. On a unit that
// is in neither it succeeds and only resets the mix.
FMOD_RESULT FMOD::DSP::remove()
{
    KitDSP* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    if (self->kind == KitDSP::kGroupHead || self->kind == KitDSP::kSoundcard)
        return FMOD_ERR_INVALID_HANDLE;
    if (self->group != nullptr)
    {
        auto& chain = self->group->chain;
        chain.erase(std::remove(chain.begin(), chain.end(), self), chain.end());
        self->group = nullptr;
    }
    // A level set through setMix belonged to the old connection; back at 1 it won't carry over to
    // the next place the unit is put.
    self->outputMix = 1.0f;
    // A unit that is the channel's own source keeps its channel; only one that sits in the
    // channel's effect chain is detached.
    if (self->channel != nullptr && self->channel->dspSource != self)
    {
        auto& chain = self->channel->chain;
        chain.erase(std::remove(chain.begin(), chain.end(), self), chain.end());
        self->channel = nullptr;
    }
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::getInfo(char* name, unsigned int* version, int* channels, int* configwidth, int* configheight)
{
    KitDSP* self = Impl(this);
    if (name != nullptr)
    {
        // Copies a fixed 32 bytes, so the caller's buffer must hold at least that many; the last
        // byte is forced to zero, which leaves 31 characters at most.
        std::memcpy(name, self->description.name, 32);
        name[31] = 0;
    }
    if (version != nullptr)
        *version = self->description.version;
    if (channels != nullptr)
        *channels = self->description.channels;
    if (configwidth != nullptr)
        *configwidth = 0;
    if (configheight != nullptr)
        *configheight = 0;
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::setParameter(int index, float value)
{
    KitDSP* self = Impl(this);
    // A unit with its own callback interprets the index itself, so the 16-slot limit applies only
    // to units without one. The built-in effects set no callback: their values land in parameters,
    // where their read functions pick them up.
    if (self->description.setparameter != nullptr)
        return self->description.setparameter(&self->state, index, value);
    if (index < 0 || index >= 16)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    self->parameters[index] = value;
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::getParameter(int index, float* value, char* valuestr, int valuestrlen)
{
    KitDSP* self = Impl(this);
    if (self->description.getparameter != nullptr)
    {
        // The callback writes its text into this local buffer, which is terminated before it is
        // copied within the caller's length. The ignored float stands in when the caller wants no
        // value, so the callback gets a valid pointer either way.
        char text[16] = {};
        float ignored = 0.0f;
        const FMOD_RESULT result = self->description.getparameter(&self->state, index, value != nullptr ? value : &ignored, text);
        text[sizeof(text) - 1] = 0;
        CopyName(valuestr, valuestrlen, text);
        return result;
    }
    if (index < 0 || index >= 16)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    if (value != nullptr)
        *value = self->parameters[index];
    CopyName(valuestr, valuestrlen, "");
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::setBypass(bool bypass)
{
    KitDSP* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    self->bypass = bypass;
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::getBypass(bool* bypass)
{
    KitDSP* self = Impl(this);
    if (bypass == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    *bypass = self->bypass;
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::setActive(bool active)
{
    KitDSP* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    self->active = active;
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::getActive(bool* active)
{
    if (active == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    KitDSP* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    *active = self->active;
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::getMixShare(unsigned short* share)
{
    if (share == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    KitDSP* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    *share = self->mixShare;
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::getUserData(void** userdata)
{
    KitDSP* self = Impl(this);
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    *userdata = self->userData;
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::setUserData(void* userdata)
{
    KitDSP* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    self->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSP::getSystemObject(System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = Impl(this)->system;
    return FMOD_OK;
}

FMOD_RESULT FMOD::DSPConnection::setMix(float volume)
{
    // Tested first because std::max(0.0f, NaN) yields 0: a bad value would silence the unit
    // instead of being reported.
    if (std::isnan(volume))
        return FMOD_ERR_INVALID_FLOAT;
    KitDSP* owner = static_cast<KitDSPConnection*>(this)->owner;
    if (owner == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    QUARN_KIT_LOCK_OF(owner);
    // Negative levels become 0; there is no upper limit, so values above 1 are kept as gain.
    owner->outputMix = std::max(0.0f, volume);
    return FMOD_OK;
}
