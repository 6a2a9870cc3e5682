"""Where the scripts that render through the plug-in find the renderer and the bundle: the release
tree's (scripts/build.sh tavrik_corvel_vst3 tc-offline-host), unless --host and --bundle say
otherwise."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def add_arguments(parser):
    parser.add_argument("--host", default=os.path.join(ROOT, "build/tools/offline_host/tc-offline-host"),
                        help="the renderer (default: the release tree's)")
    parser.add_argument("--bundle", default=os.path.join(ROOT, "build/vst3/TavrikCorvel.vst3"),
                        help="the plug-in's bundle (default: the release tree's)")


def missing(args):
    """A message naming the renderer or bundle that is not there; None when both are."""
    for path in (args.host, args.bundle):
        if not os.path.exists(path):
            return f"no {path}: build it first (scripts/build.sh tavrik_corvel_vst3 tc-offline-host)"
    return None
