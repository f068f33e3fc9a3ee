// Nothing of its own: the target that makes the precompiled header the others reuse.
