// A browser confined as Ubuntu's snap browsers and Flatpak's are, made with bubblewrap:
// it sees the system and the ordinary files of the user's home, the photo folders among
// them, but not /tmp, /var/tmp, /run/user (with $XDG_RUNTIME_DIR) or the hidden folders
// of the home (~/.cache, ~/.local, ~/.config), which are empty folders of its own. Its
// profile and its temporary files go to a folder of the home, as a snap's go to ~/snap.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// The hidden folders the program or the desktop may put something into, made before
// the browser starts: bubblewrap hides what is there when it starts.
const hidden_folders = ['.cache', '.config', '.local'];

function confining_arguments(home) {
  const hidden = ['/tmp', '/var/tmp'];
  for (const folder of ['/run/user', process.env.XDG_RUNTIME_DIR]) {
    if (folder && path.isAbsolute(folder) && fs.existsSync(folder)) {
      hidden.push(folder);
    }
  }
  // The system read-only, as a snap's is; /dev (its shared memory) and /proc (where the
  // browsers' own sandboxes write their user namespaces' maps) as they are.
  const args = ['--ro-bind', '/', '/', '--dev-bind', '/dev', '/dev', '--bind', '/proc', '/proc'];
  for (const folder of hidden) {
    args.push('--tmpfs', folder);
  }
  // The home comes back after /tmp is hidden, wherever it is, less its hidden entries.
  args.push('--bind', home, home);
  for (const name of fs.readdirSync(home).filter((n) => n.startsWith('.'))) {
    const entry = path.join(home, name);
    if (fs.lstatSync(entry).isDirectory()) {
      args.push('--tmpfs', entry);
    } else {
      args.push('--ro-bind', '/dev/null', entry);
    }
  }
  // Ended with the driver's process, as a snap's browser ends with its launcher.
  args.push('--die-with-parent');
  return args;
}

// What the sandbox must hide and show, looked at from inside it, so that a confinement
// that hides less (a changed bubblewrap, an argument lost) cannot let the test pass:
// a file beside the home (in /tmp, where the run's folder is), one in a hidden folder of
// the home and one in $XDG_RUNTIME_DIR are not there; one in the photo folders is.
function check_confinement(folder, home, args) {
  const hidden = [path.join(folder, 'beside-the-home'), path.join(home, '.cache', 'hidden')];
  const runtime = process.env.XDG_RUNTIME_DIR;
  if (runtime && path.isAbsolute(runtime) && fs.existsSync(runtime)) {
    hidden.push(path.join(runtime, `orvella-confinement-${process.pid}`));
  }
  const shown = path.join(home, 'Pictures', 'shown');
  for (const file of [...hidden, shown]) {
    fs.writeFileSync(file, '');
  }
  try {
    // Names each file that is not as it should be.
    const script = 'test -e "$1" || echo "$1"; shift; for f; do test ! -e "$f" || echo "$f"; done';
    const look = spawnSync('bwrap', [...args, 'sh', '-c', script, 'sh', shown, ...hidden],
                           { encoding: 'utf8' });
    if (look.status !== 0 || look.stdout !== '') {
      throw new Error('the confinement does not hide or show what a snap\'s does: ' +
                      `${look.stdout.trim()} ${look.stderr.trim()} (exit status ${look.status})`);
    }
  } finally {
    for (const file of [...hidden, shown]) {
      fs.rmSync(file, { force: true, recursive: true });
    }
  }
}

// Makes the confined user's home in `folder` and gives what the engine is launched with.
// Throws a Skip where bubblewrap cannot make the sandbox here (an ordinary user on a
// system without unprivileged user namespaces).
export function confinement(folder, engine) {
  const home = path.join(folder, 'home');
  for (const name of [...hidden_folders, 'Pictures', path.join('snap', engine, 'tmp')]) {
    fs.mkdirSync(path.join(home, name), { recursive: true });
  }
  const args = confining_arguments(home);
  const tried = spawnSync('bwrap', [...args, 'true'], { encoding: 'utf8' });
  // Not installed is a fault of the test system, not a limit of this one.
  if (tried.error?.code === 'ENOENT') {
    throw new Error('bwrap not found: install bubblewrap (scripts/install-deps.sh test)');
  }
  if (tried.error || tried.status !== 0) {
    throw new Skip(`bubblewrap cannot confine a browser here (${tried.error?.message ??
      `exit status ${tried.status}: ${tried.stderr.trim()}`})`);
  }
  check_confinement(folder, home, args);
  const wrappers = path.join(home, 'snap', engine);
  const quote = (word) => `'${word.replaceAll("'", "'\\''")}'`;
  return {
    home,
    // The browsers' profiles and temporary files, where the confined browser may write.
    temp_folder: path.join(home, 'snap', engine, 'tmp'),
    wrap(binary) {
      const wrapper = path.join(wrappers, path.basename(binary));
      const command = [...args, binary].map(quote).join(' ');
      fs.writeFileSync(wrapper, `#!/bin/sh\nexec bwrap ${command} "$@"\n`, { mode: 0o755 });
      return wrapper;
    },
  };
}

export class Skip extends Error {}
