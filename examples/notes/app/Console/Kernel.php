<?php

namespace App\Console;

use Illuminate\Console\Scheduling\Schedule;
use Illuminate\Foundation\Console\Kernel as ConsoleKernel;

class Kernel extends ConsoleKernel
{
    // Listed rather than discovered: discovery scans app/ with the Finder on
    // every boot, which the app host pays for at each start.
    protected $commands = [
        Commands\NotesCount::class,
    ];

    protected function schedule(Schedule $schedule)
    {
    }

    protected function commands()
    {
    }
}
